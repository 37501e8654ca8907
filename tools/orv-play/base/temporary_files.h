// The temporary files that the process is writing, so that a process ended
// at once (by a second Ctrl-C, see stop_signal.h) first removes them and
// leaves no half-written file behind: each file of the player is then
// complete or not there at all.
//
// Thread-safety: safe for concurrent calls.

#ifndef ORV_TOOLS_ORV_PLAY_BASE_TEMPORARY_FILES_H_
#define ORV_TOOLS_ORV_PLAY_BASE_TEMPORARY_FILES_H_

#include <string>

namespace OrvPlay {

// Makes `path` as a new, empty file (never one that exists) and takes it
// in. 0 on success, else open()'s errno (EEXIST when it exists), or
// ECANCELED once the process is ending.
int CreateTemporaryFile(const std::string& path);

// `path` was put in place or removed: nothing to remove any more.
void ForgetTemporaryFile(const std::string& path);

// Removes every file taken in and not forgotten, and makes none from then
// on: for a process that ends now.
void RemoveTemporaryFilesForGood();

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_BASE_TEMPORARY_FILES_H_
