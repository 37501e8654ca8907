// OutputDir: the directory of --out, written so that nothing in it is ever
// half written and nothing the run did not make is lost.
//
// Every file is written under a temporary name in the directory and put in
// place once complete, so a reader sees either no file or the whole file.
// A directory that already holds files named as the player names its own
// (frame-NNNNNN.png, contact-sheet.png, timeline.png, summary.txt,
// summary.json) is refused, unless overwriting was allowed; then such
// files are replaced by complete new ones. A file is never put in place
// over one that this run did not make without that leave, even when it
// appears during the run. A run that fails removes only the files it made
// (Discard): files that were there before stay, overwritten or not.
//
// Thread-safety: safe for concurrent access.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_OUTPUT_DIR_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_OUTPUT_DIR_H_

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace OrvPlay {

// Whether `name` (a file name without directory) is one the player writes.
bool IsPlayerFileName(const std::string& name);

class OutputDir {
 public:
  // Creates `path` and its missing parents. False with `error` set when it
  // cannot be made, is not a directory, cannot be written in, or holds
  // files of the player's naming and `overwrite` is false.
  bool Create(const std::string& path, bool overwrite, std::string* error);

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

  // Removes every file this run made, and the directory when this run
  // made it and it is empty then.
  void Discard();

  std::string Path() const { return path_; }

 private:
  // Moves `temporary` to `target` unless `target` exists and may not be
  // replaced. False with `error` set when it was not moved.
  bool Place(const std::string& temporary, const std::string& target,
             std::string* error);

  std::string path_;
  bool overwrite_ = false;
  bool createdDir_ = false;
  std::mutex lock_;
  std::set<std::string> made_;  // guarded by lock_: files this run made
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_OUTPUT_DIR_H_
