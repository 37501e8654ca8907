// The format preference: which pixel format later output buffers take.
//
// Every row copy of at least MinCountedWidth pixels counts one row at its
// depth, and the preferred format follows the depth counted more often
// (RGB565 on a tie), so that most later row copies become a plain copy or a
// copy that only sets the top byte. Past CounterLimit both counts are divided
// by 16, which keeps their ratio and lets the preference follow a change of
// habit within a bounded number of rows. A format that the player sets goes
// before the counts, which go on all the same.
//
// FormatCounts (format_counts.h) keeps the counts and the formats; this
// header holds the constants of the rule.

#ifndef ORV_SRC_BLIT_FORMAT_PREFERENCE_H_
#define ORV_SRC_BLIT_FORMAT_PREFERENCE_H_

#include <cstdint>

#include "blit/format_counts.h"
#include "orv_ipu_render.h"

namespace orv {

// Row copies shorter than this (pixels) are not counted.
using OrvIpuRender::MinCountedWidth;
// When the larger count is above this, both are divided by 16.
constexpr std::uint32_t CounterLimit = 0x80000000u;

// Depth asked for by a copy that writes RGB565 words; any other depth writes
// 32-bit words.
constexpr std::uint32_t Depth16 = 16;

}  // namespace orv

#endif  // ORV_SRC_BLIT_FORMAT_PREFERENCE_H_
