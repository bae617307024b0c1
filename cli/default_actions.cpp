/*
 * Supports write --as-default: the logos folder is checked before anything is sent, the folder the
 * defaults take their logo from is resolved, a warning is given when the stored record's logo name
 * will install no logo, and a note says the defaults were stored. RunWrite calls CheckLogosFolder
 * and LogosFolderFor before connecting, WarnWithoutLogo just before the defaults step, and
 * NoteDefaultsStored after it.
 */
#include "cli/default_actions.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "cli/terminal_text.h"
#include "config/device_actions.h"
#include "config/logo.h"
#include "platform/environment.h"
#include "platform/file_path.h"
#include "i18n/utf.h"

namespace zentorctl {
namespace {

namespace fs = std::filesystem;

}  // namespace

void WarnWithoutLogo(const ConfigRecord& stored, const std::string& folder, std::ostream& diag) {
  const std::string name = Utf16ToUtf8(stored.logoName);
  const std::string path = LogoPath(stored.logoName, folder);
  // An empty path from LogoPath means the name cannot name a file in folder; that case gets its
  // own warning and the file check is skipped.
  if (path.empty()) {
    diag << "zentorctl: warning: the logo name \"" << TerminalText(name)
         << "\" does not name a file in a folder; no logo is installed\n";
    return;
  }
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link does not count as a plain file; a
  // failed status (error set) is not a regular file either, and the warning is given.
  if (!fs::is_regular_file(fs::symlink_status(zentor::PathFromUtf8(path), error))) {
    diag << "zentorctl: warning: no logo file " << TerminalText(folder + name)
         << "; no logo is installed\n";
  }
}

void CheckLogosFolder(const std::string& folder) {
  if (!folder.empty()) RequireFolder(folder);
}

std::string LogosFolderFor(const std::string& logosFolder) {
  std::string folder = logosFolder.empty() ? LogosFolderIn(".") : logosFolder;
  // The added '/' lets WarnWithoutLogo build folder + name as a path: "mylogos" becomes
  // "mylogos/".
  if (folder.back() != '/') folder += '/';
  return folder;
}

void NoteDefaultsStored(const DeviceSession& session, std::ostream& diag) {
  // Model code 0 is the only case in which the note says that the device restarts.
  diag << (session.Identity().modelCode == 0
               ? "zentorctl: parameters stored as the device's defaults; the device restarts\n"
               : "zentorctl: parameters stored as the device's defaults\n");
}

}  // namespace zentorctl
