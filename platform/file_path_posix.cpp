// POSIX file names are bytes: UTF-8 strings pass through unchanged.
#include "platform/file_path.h"

#include <fcntl.h>

namespace zentor {

std::filesystem::path PathFromUtf8(const std::string& utf8) { return utf8; }

std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenFile(const std::string& utf8, const char* mode) {
  return std::fopen(utf8.c_str(), mode);
}

// O_CLOEXEC closes the descriptor across exec, so a child process started later never holds it.
int OpenReadOnly(const std::string& utf8) { return ::open(utf8.c_str(), O_RDONLY | O_CLOEXEC); }

std::tm LocalTime(std::time_t t) {
  // Zero-initialised so that a failed localtime_r, which leaves the struct unwritten, returns
  // all-zero fields rather than indeterminate ones.
  std::tm local{};
  // The reentrant form fills local instead of a shared static buffer.
  localtime_r(&t, &local);
  return local;
}

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

}  // namespace zentor
