// Windows names the user's folders itself (they may be moved, renamed in the user's language
// or redirected to a server): they are asked of the shell, and HOME means nothing here.
#include "platform/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <system_error>

#include "platform/file_path.h"
#include "platform/system_error.h"

namespace zentor {
namespace {

// The known folder's path as UTF-8; empty with why set when the shell has none.
std::string KnownFolder(REFKNOWNFOLDERID id, std::string& why) {
  PWSTR wide = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide);
  std::string folder;
  if (SUCCEEDED(result) && wide != nullptr) {
    folder = PathToUtf8(std::filesystem::path(wide));
  } else {
    why = SystemErrorText(static_cast<int>(result));
  }
  CoTaskMemFree(wide);
  return folder;
}

}  // namespace

std::string UserDesktopFolder(const EnvLookup&) {
  std::string why;
  const std::string desktop = KnownFolder(FOLDERID_Desktop, why);
  std::error_code error;
  if (desktop.empty() || !std::filesystem::is_directory(PathFromUtf8(desktop), error)) return {};
  return desktop;
}

std::string UserDocumentsFolder(const EnvLookup&, std::string& why) {
  std::string reason;
  const std::string documents = KnownFolder(FOLDERID_Documents, reason);
  if (documents.empty()) {
    why = "a Documents folder (" + reason + ")";
    return {};
  }
  why.clear();
  return documents;
}

}  // namespace zentor
