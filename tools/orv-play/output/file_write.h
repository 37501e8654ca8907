// WriteWholeFile and FileWriter: bytes to a file, all at once or piece by
// piece, with the system's reason when they do not all reach it (a full
// disk says "No space left on device").
//
// Thread-safety: safe for concurrent calls on different files; a
// FileWriter is for one thread at a time.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_FILE_WRITE_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_FILE_WRITE_H_

#include <cstddef>
#include <string>

namespace OrvPlay {

class FileWriter {
 public:
  // Truncates `path`, which must exist.
  explicit FileWriter(const std::string& path);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // After a failure, does nothing: Close reports the first one.
  void Append(const void* data, std::size_t size);
  // False with `error` set to "cannot write: " and the system's reason.
  bool Close(std::string* error);

 private:
  int fd_;
  int failure_;  // the first errno, 0 if none
};

// Truncates `path`, which must exist, and writes `size` bytes from `data`.
// False with `error` set to "cannot write: " and the system's reason.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_FILE_WRITE_H_
