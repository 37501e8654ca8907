// WriteWholeFile: bytes to a file, with the system's reason when they do
// not all reach it (a full disk says "No space left on device").
//
// Thread-safety: safe for concurrent calls on different files.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_FILE_WRITE_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_FILE_WRITE_H_

#include <cstddef>
#include <string>

namespace OrvPlay {

// Truncates `path`, which must exist, and writes `size` bytes from `data`.
// False with `error` set to "cannot write: " and the system's reason.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_FILE_WRITE_H_
