#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/file_path.h"
#include "platform/system_error.h"

namespace zentor {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::string FileRead::Reason(std::size_t limit) const {
  switch (problem) {
    case FileProblem::None:
      return {};
    case FileProblem::CannotOpen:
    case FileProblem::ReadFailed:
      return SystemErrorText(osError);
    case FileProblem::NotRegular:
      return "not a regular file";
    case FileProblem::TooLarge:
      return "larger than " + std::to_string(limit) + " bytes";
  }
  return {};
}

FileRead ReadWholeFile(const std::string& path, std::size_t limit, FileKind kind) {
  FileRead read;
  if (kind == FileKind::Regular) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(PathFromUtf8(path), error);
    // A path that cannot be looked at is left to the open below, which fails with the
    // system's own error number for it.
    if (!error && !fs::is_regular_file(status)) {
      read.problem = FileProblem::NotRegular;
      return read;
    }
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(OpenFile(path, "rb"));
  if (!file) {
    read.problem = FileProblem::CannotOpen;
    read.osError = LastFileError();
    return read;
  }
  // Read in chunks up to one byte past the limit: a pipe has no size to ask for, and a file
  // that grows while it is read is judged by what was read.
  std::vector<std::uint8_t>& bytes = read.bytes;
  for (;;) {
    const std::size_t room = limit + 1 - bytes.size();
    const std::size_t want = std::min(kChunk, room);
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    const std::size_t got = std::fread(bytes.data() + at, 1, want, file.get());
    bytes.resize(at + got);
    if (bytes.size() > limit) {
      read.problem = FileProblem::TooLarge;
      std::vector<std::uint8_t>().swap(bytes);
      return read;
    }
    if (got < want) break;
  }
  if (std::ferror(file.get())) {
    read.problem = FileProblem::ReadFailed;
    read.osError = LastFileError();
    std::vector<std::uint8_t>().swap(bytes);
  }
  return read;
}

std::vector<std::string> ListFolder(const std::string& folder, bool regularFilesOnly) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(PathFromUtf8(folder), error);
  if (error) return names;
  for (const fs::directory_entry& entry : it) {
    std::error_code typeError;
    if (regularFilesOnly && !entry.is_regular_file(typeError)) continue;
    names.push_back(PathToUtf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zentor
