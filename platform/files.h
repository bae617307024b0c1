// Reading a whole file with a size limit, and listing a folder in a repeatable order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zentor {

enum class FileProblem {
  None,
  CannotOpen,  // missing, no permission, ... (osError tells)
  NotRegular,  // asked for a regular file: a folder, link, device or pipe is refused unopened
  TooLarge,    // more bytes than the limit; what was read is dropped
  ReadFailed,  // the system refused a read part-way (osError tells)
};

struct FileRead {
  FileProblem problem = FileProblem::None;
  int osError = 0;
  std::vector<std::uint8_t> bytes;  // the whole file when problem is None
  bool ok() const { return problem == FileProblem::None; }
  // "<why>", e.g. "No such file or directory" or "larger than 512 bytes", for messages.
  std::string Reason(std::size_t limit) const;
};

enum class FileKind {
  Any,      // whatever opens: pipes and devices are read until they end
  Regular,  // a regular file in its own right (a symbolic link is refused)
};

// Reads path whole. A file with more than limit bytes is refused (it is never held whole in
// memory: reading stops at limit + 1 bytes).
FileRead ReadWholeFile(const std::string& path, std::size_t limit, FileKind kind = FileKind::Any);

// The names of folder's entries sorted byte-wise, so that "the first listed" is the same on
// every run; with regularFilesOnly, only regular files (links followed). Empty when the
// folder cannot be read.
std::vector<std::string> ListFolder(const std::string& folder, bool regularFilesOnly);

}  // namespace zentor
