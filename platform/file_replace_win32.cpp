#include "platform/file_replace.h"

#include <windows.h>
#include <io.h>
#include <process.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_path.h"

namespace zentor {
namespace {

namespace fs = std::filesystem;

// Attempts at a free temporary name before giving up.
constexpr int kTempNameAttempts = 100;

// A fresh file beside target (same folder, so the rename cannot cross volumes), opened for
// writing; "x" refuses a name that exists, so a file left by another run is never reused.
FILE* CreateTemporary(const fs::path& target, fs::path& temp) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = target;
    temp += L".tmp-" + std::to_wstring(_getpid()) + L"-" + std::to_wstring(attempt);
    if (FILE* file = _wfopen(temp.c_str(), L"wbx")) return file;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return nullptr;
}

// What the open handle is when it is not a regular file; nullptr for a file on a disk.
const char* KindOf(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return "a device";
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "a folder";
  }
  return nullptr;
}

// Opens what path names (links followed) without reading or writing it, only to ask what
// it is. INVALID_HANDLE_VALUE when it does not exist or cannot be opened.
HANDLE OpenForQuery(const fs::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

const char* KindOfPath(const fs::path& path) {
  const HANDLE handle = OpenForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const char* kind = KindOf(handle);
  CloseHandle(handle);
  return kind;
}

// The file a symbolic link (or any reparse point) leads to; path itself otherwise, or when
// the link leads nowhere yet.
fs::path FollowLinks(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  const HANDLE handle = OpenForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::vector<wchar_t> name(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < name.size()) break;
    name.resize(length + 1);
  }
  CloseHandle(handle);
  if (length == 0) return path;
  return fs::path(std::wstring(name.data(), length));
}

ReplaceResult NotRegular(const char* kind) { return {ReplaceOutcome::NotRegular, 0, kind}; }

FILE* FileOf(std::intptr_t handle) { return reinterpret_cast<FILE*>(handle); }

}  // namespace

const char* NonRegularKind(const std::string& path) {
  if (path.empty()) return nullptr;
  return KindOfPath(PathFromUtf8(path));
}

ReplaceResult FileReplacement::Open(const std::string& path) {
  Discard();
  const fs::path given = PathFromUtf8(path);
  if (given.filename().empty()) return {ReplaceOutcome::NotCreated, ERROR_DIRECTORY};
  const fs::path target = FollowLinks(given);
  if (const char* kind = KindOfPath(target)) return NotRegular(kind);
  fs::path temp;
  FILE* file = CreateTemporary(target, temp);
  if (!file) return {ReplaceOutcome::NotCreated, static_cast<int>(GetLastError())};
  handle_ = reinterpret_cast<std::intptr_t>(file);
  target_ = PathToUtf8(target);
  temp_ = PathToUtf8(temp);
  return {};
}

ReplaceResult FileReplacement::Commit(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return {ReplaceOutcome::Failed, ERROR_INVALID_HANDLE};
  FILE* file = FileOf(handle_);
  handle_ = kNoHandle;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = _commit(_fileno(file)) == 0 && ok;  // on the disk before the rename
  ok = std::fclose(file) == 0 && ok;
  const fs::path temp = PathFromUtf8(temp_);
  const fs::path target = PathFromUtf8(target_);
  // The target may have become something else since Open: never move over that.
  if (ok) {
    if (const char* kind = KindOfPath(target)) {
      DeleteFileW(temp.c_str());
      temp_.clear();
      return NotRegular(kind);
    }
    ok = MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) {
    const int error = static_cast<int>(GetLastError());
    DeleteFileW(temp.c_str());
    temp_.clear();
    return {ReplaceOutcome::Failed, error};
  }
  temp_.clear();
  return {};
}

void FileReplacement::Discard() {
  if (IsOpen()) {
    std::fclose(FileOf(handle_));
    handle_ = kNoHandle;
  }
  if (!temp_.empty()) {
    DeleteFileW(PathFromUtf8(temp_).c_str());
    temp_.clear();
  }
}

CreateResult WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const fs::path target = PathFromUtf8(path);
  if (target.filename().empty()) return {CreateOutcome::Failed, ERROR_DIRECTORY};
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return {CreateOutcome::Exists, ERROR_FILE_EXISTS};
  }
  fs::path temp;
  FILE* file = CreateTemporary(target, temp);
  if (!file) return {CreateOutcome::Failed, static_cast<int>(GetLastError())};
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = _commit(_fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, in one step.
  if (ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return {};
  const DWORD error = ok ? GetLastError() : ERROR_WRITE_FAULT;
  DeleteFileW(temp.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return {CreateOutcome::Exists, static_cast<int>(error)};
  }
  return {CreateOutcome::Failed, static_cast<int>(error)};
}

std::FILE* OpenFileForAppending(const std::string& path, ReplaceResult* why) {
  ReplaceResult quiet;
  ReplaceResult& result = why ? *why : quiet;
  result = {};
  const fs::path target = PathFromUtf8(path);
  if (const char* kind = KindOfPath(target)) {
    result = NotRegular(kind);
    return nullptr;
  }
  FILE* file = _wfopen(target.c_str(), L"ab");
  if (!file) {
    result = {ReplaceOutcome::NotCreated, static_cast<int>(GetLastError())};
    return nullptr;
  }
  // Checked again on the open file, in case the name changed in between.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (const char* kind = KindOf(handle)) {
    std::fclose(file);
    result = NotRegular(kind);
    return nullptr;
  }
  return file;
}

}  // namespace zentor
