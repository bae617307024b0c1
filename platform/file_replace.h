// Replacing a file whole: the new bytes go to a fresh file beside the target, which is then
// renamed over it, so the target holds either its old content or all of the new.
//
// Only regular files are replaced or appended to: a path that names a folder, a device, a
// FIFO or a socket is refused untouched (renaming over a device node would turn it into a
// plain file; opening a FIFO would wait for a reader). A symbolic link is followed: the file
// it points to is replaced in its own folder and the link stays a link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zentor {

enum class ReplaceOutcome {
  Written,     // path now holds bytes (or: the temporary file is ready)
  NotCreated,  // no file could be created beside path; nothing changed
  NotRegular,  // path names something other than a regular file; nothing changed
  Failed,      // writing or renaming failed; path and its folder are as they were
};

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::Written;
  int osError = 0;         // the system's error number for NotCreated and Failed
  const char* kind = "";   // for NotRegular: "a folder", "a FIFO", "a character device", ...
  bool ok() const { return outcome == ReplaceOutcome::Written; }
};

// What an existing path is, links followed, when it is not a regular file: "a folder",
// "a FIFO", "a socket", "a character device", "a block device" (on Windows "a device"), or
// "not a regular file"; nullptr when it is a regular file or does not exist.
const char* NonRegularKind(const std::string& path);

// A file being replaced in two steps: Open creates the temporary file beside the target
// (so a caller learns that the file can be written before it does any work), Commit writes
// the bytes, flushes them to disk and renames the temporary file over the target. Until it
// is committed, the temporary file is removed when the object is destroyed or discarded.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Discard(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Refuses a target that is not a regular file, else creates the temporary file in the
  // folder of the file path names (links followed). Written when it is ready.
  ReplaceResult Open(const std::string& path);
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Writes bytes, flushes them and renames the file over the target. An existing target
  // keeps its permission bits. On failure the temporary file is removed and the target is
  // as it was. Failed when nothing is open.
  ReplaceResult Commit(std::span<const std::uint8_t> bytes);
  // Closes and removes the temporary file; the target is untouched.
  void Discard();

  // The file that Commit replaces (path with its links resolved), UTF-8.
  const std::string& Target() const { return target_; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // a file descriptor, or a FILE* on Windows
  std::string target_;
  std::string temp_;
};

// Open and Commit in one call: no temporary file is left behind.
inline ReplaceResult WriteFileReplacing(const std::string& path,
                                        std::span<const std::uint8_t> bytes) {
  FileReplacement file;
  const ReplaceResult opened = file.Open(path);
  if (!opened.ok()) return opened;
  return file.Commit(bytes);
}

// Creating a file that must not exist yet: the bytes go to a fresh file beside path, which
// then takes the name only if nobody holds it (a hard link on POSIX, a move that replaces
// nothing on Windows). Two writers racing for one name cannot both win, no existing file or
// link is ever replaced, and a reader never sees the file half written.
enum class CreateOutcome {
  Created,  // path now holds bytes
  Exists,   // something already has the name (a file, a folder, a link, even a dangling
            // one); nothing changed
  Failed,   // the file could not be written; nothing is left behind
};

struct CreateResult {
  CreateOutcome outcome = CreateOutcome::Created;
  int osError = 0;  // the system's error number for Failed
  bool ok() const { return outcome == CreateOutcome::Created; }
};

CreateResult WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Opens path for appending in binary, creating it when it does not exist, links followed.
// A path that names something other than a regular file is refused unopened (NotRegular);
// a file that cannot be opened gives NotCreated with the system's error. nullptr on refusal.
std::FILE* OpenFileForAppending(const std::string& path, ReplaceResult* why = nullptr);

}  // namespace zentor
