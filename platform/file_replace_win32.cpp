#include "platform/file_replace.h"

#include <windows.h>
#include <io.h>
#include <process.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_path.h"

namespace zentor {
namespace {

// Attempts at a free temporary name before giving up.
constexpr int kTempNameAttempts = 100;

// A fresh file beside target (same folder, so the rename cannot cross volumes), opened for
// writing; "x" refuses a name that exists, so a file left by another run is never reused.
FILE* CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = target;
    temp += L".tmp-" + std::to_wstring(_getpid()) + L"-" + std::to_wstring(attempt);
    if (FILE* file = _wfopen(temp.c_str(), L"wbx")) return file;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return nullptr;
}

}  // namespace

ReplaceResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target = PathFromUtf8(path);
  std::filesystem::path temp;
  FILE* file = target.filename().empty() ? nullptr : CreateTemporary(target, temp);
  if (!file) return {ReplaceOutcome::NotCreated, static_cast<int>(GetLastError())};
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = _commit(_fileno(file)) == 0 && ok;  // on the disk before the rename
  ok = std::fclose(file) == 0 && ok;
  if (ok) {
    ok = MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) {
    const int error = static_cast<int>(GetLastError());
    DeleteFileW(temp.c_str());
    return {ReplaceOutcome::Failed, error};
  }
  return {};
}

}  // namespace zentor
