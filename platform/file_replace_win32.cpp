#include "platform/file_replace.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>

namespace zentor {

ReplaceResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target = std::filesystem::u8path(path);
  std::filesystem::path temp = target;
  temp += L".tmp";
  FILE* file = _wfopen(temp.c_str(), L"wbx");
  if (!file) return {ReplaceOutcome::NotCreated, static_cast<int>(GetLastError())};
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    const int error = static_cast<int>(GetLastError());
    DeleteFileW(temp.c_str());
    return {ReplaceOutcome::Failed, error};
  }
  return {};
}

}  // namespace zentor
