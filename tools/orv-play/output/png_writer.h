// WritePng: an Image as an 8-bit RGB PNG file, through libpng.
//
// Thread-safety: safe for concurrent calls on different files.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_PNG_WRITER_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_PNG_WRITER_H_

#include <string>

#include "base/image.h"

namespace OrvPlay {

// False with `error` set when the picture cannot be encoded (libpng's
// message) or the file cannot be written (the system's reason).
bool WritePng(const std::string& path, const Image& image, std::string* error);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_PNG_WRITER_H_
