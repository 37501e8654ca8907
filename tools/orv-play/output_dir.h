// OutputDir: the directory of --out, written so that nothing in it is ever
// half written.
//
// Every file is written under a temporary name in the directory and renamed
// into place once complete, so a reader sees either no file or the whole
// file. A run that fails after it began writing removes the files it put
// there (Discard); files already in the directory from earlier runs are
// replaced only by complete new ones.
//
// Thread-safety: safe for concurrent access.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_DIR_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_DIR_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace OrvPlay {

class OutputDir {
 public:
  // Creates `path` and its missing parents. False with `error` set when it
  // cannot be made or is not a directory.
  bool Create(const std::string& path, std::string* error);

  // Writes `name` in the directory: `write` is given a temporary path to
  // write the whole file to, and returns false with `error` set when it
  // cannot.
  bool Write(const std::string& name,
             const std::function<bool(const std::string& path,
                                      std::string* error)>& write,
             std::string* error);

  // Writes `text` as the file `name`.
  bool WriteText(const std::string& name, const std::string& text,
                 std::string* error);

  // Removes every file this run wrote, and the directory when this run
  // made it and it is empty then.
  void Discard();

  std::string Path() const { return path_; }

 private:
  std::string path_;
  bool created_ = false;
  std::mutex lock_;
  std::vector<std::string> written_;  // guarded by lock_
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_DIR_H_
