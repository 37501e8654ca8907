// The summary of a run, as text for people and as JSON for programs. Both
// give the same counts; the JSON adds every frame's fate.
//
// Thread-safety: pure functions.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_SUMMARY_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_SUMMARY_H_

#include <string>

#include "base/options.h"
#include "input/frame_source.h"
#include "output/analysis.h"
#include "output/json_writer.h"
#include "run/output_size.h"

namespace OrvPlay {

// What was played and how.
struct RunInfo {
  std::string input;
  VideoFormat format;
  CropRect crop;
  OutputPlan output;
  const Options* options;
  std::string conversion;     // FrameSource::Conversion; empty if none
  IntakeReport intake;        // FrameSource::Intake
  std::int64_t decodeErrors;  // libav's error messages (libav_log.h)
};

std::string SummaryText(const RunInfo& info, const Report& report);
std::string SummaryJson(const RunInfo& info, const Report& report);
// The same text, handed to `sink` in pieces: a long run's summary holds a
// few hundred bytes a frame.
void StreamSummaryJson(const RunInfo& info, const Report& report,
                       const JsonWriter::Sink& sink);

// Why a stalled run (Report::stalled) stopped, as a summary line.
std::string StalledNote(const Report& report);

// `value` with at most `maxDecimals` decimals and no trailing zeros:
// 29.97 for 30000/1001 frames/s with 3, 1000 for 1000.
std::string Decimal(double value, int maxDecimals);

// Why the output size differs from the size asked, as a summary line.
std::string OutputSizeNote(const OutputPlan& plan);

// Why every frame of a picture under OutputRowGroup rows high is dropped,
// as a line without its prefix.
std::string ShortPictureNote(std::uint32_t rows);

// "RGB565", "BGR32" or the fourcc's four characters.
std::string FourccName(std::uint32_t fourcc);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_SUMMARY_H_
