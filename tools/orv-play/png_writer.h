// WritePng: an Image as an 8-bit RGB PNG file, through libpng.
//
// Thread-safety: safe for concurrent calls on different files.

#ifndef ORV_TOOLS_ORV_PLAY_PNG_WRITER_H_
#define ORV_TOOLS_ORV_PLAY_PNG_WRITER_H_

#include <string>

#include "image.h"

namespace OrvPlay {

// False with `error` set to libpng's message when the file cannot be
// written.
bool WritePng(const std::string& path, const Image& image, std::string* error);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_PNG_WRITER_H_
