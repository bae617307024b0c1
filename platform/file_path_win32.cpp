// Windows file names are UTF-16: UTF-8 names are converted at the call, and files are opened
// through the wide functions of the C runtime.
#include "platform/file_path.h"

#include <fcntl.h>
#include <io.h>

#include <string_view>

namespace zentor {
namespace {

std::wstring Wide(std::string_view utf8) {
  return PathFromUtf8(std::string(utf8)).wstring();
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::FILE* OpenFile(const std::string& utf8, const char* mode) {
  return _wfopen(Wide(utf8).c_str(), Wide(mode).c_str());
}

int OpenReadOnly(const std::string& utf8) {
  return _wopen(Wide(utf8).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

}  // namespace zentor
