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

// Says so on diag when the actions will install no logo: the name cannot name a file in
// the folder, or no plain file of that name is there.
void WarnWithoutLogo(const ConfigRecord& stored, const std::string& folder, std::ostream& diag) {
  const std::string name = Utf16ToUtf8(stored.logoName);
  const std::string path = LogoPath(stored.logoName, folder);
  if (path.empty()) {
    diag << "zentorctl: warning: the logo name \"" << TerminalText(name)
         << "\" does not name a file in a folder; no logo is installed\n";
    return;
  }
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(zentor::PathFromUtf8(path), error))) {
    diag << "zentorctl: warning: no logo file " << TerminalText(folder + name)
         << "; no logo is installed\n";
  }
}

}  // namespace

void CheckLogosFolder(const std::string& folder) {
  if (!folder.empty()) RequireFolder(folder);
}

void ApplyAsDefaults(DeviceSession& session, const ConfigRecord& stored,
                     const std::string& logosFolder, std::ostream& diag) {
  std::string folder = logosFolder.empty() ? LogosFolderIn(".") : logosFolder;
  if (folder.back() != '/') folder += '/';
  WarnWithoutLogo(stored, folder, diag);

  bool everyStepTaken = false;
  if (!StoreAsDefaults(session, stored, folder, &everyStepTaken)) {
    throw CliError(kExitDeviceFailed,
                   "the device stopped answering while its defaults were being stored");
  }
  if (!everyStepTaken) {
    throw CliError(kExitDeviceFailed,
                   "the device refused a step of storing its defaults; they may not be stored");
  }
  diag << (session.Identity().modelCode == 0
               ? "zentorctl: parameters stored as the device's defaults; the device restarts\n"
               : "zentorctl: parameters stored as the device's defaults\n");
}

}  // namespace zentorctl
