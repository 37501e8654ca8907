// The tests' own video and pictures (tests/support) under the names the
// player's tests use, beside the player's own.
//
// Thread-safety: as the functions named.

#ifndef ORV_TESTS_PLAY_TEST_MEDIA_H_
#define ORV_TESTS_PLAY_TEST_MEDIA_H_

#include "support/made_media.h"
#include "support/png_file.h"
#include "support/rgb_decode.h"

namespace OrvPlay {

using orv_test::CanMake;
using orv_test::DecodeToRgb;
using orv_test::MadeMedia;
using orv_test::MediaSpec;
using orv_test::Picture;
using orv_test::ReadPng;

}  // namespace OrvPlay

#endif  // ORV_TESTS_PLAY_TEST_MEDIA_H_
