// zentorctl firmware: installs a newer firmware package from the firmware folder on the
// device, as the desktop tool does each time it finds the device.
#include <filesystem>
#include <iostream>
#include <string>

#include "app/environment.h"
#include "app/firmware.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/terminal_report.h"
#include "cli/terminal_text.h"

namespace zentorctl {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kModelWithHwImage = 1;

// Version 25 is release 2.5.
std::string ReleaseText(int version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// The folder that is searched for packages, ending with a separator (names are joined to
// it by concatenation). A folder that does not exist is a mistake, not "nothing to install".
std::string PackageFolder(const Options& options) {
  return RequireFolder(options.folder.empty() ? FirmwareFolder : options.folder);
}

std::string PackageTags(std::uint8_t modelCode) {
  std::string tags = LayoutName(LayoutForModel(modelCode));
  if (modelCode == kModelWithHwImage) tags += std::string(" or ") + MODEL_TAG_HW_IMAGE;
  return tags;
}

// Prints what the check did and gives the exit code.
int ReportOutcome(const FirmwareReport& said, const DeviceIdentityBytes& device, bool reload) {
  if (said.failed) {
    throw CliError(kExitDeviceFailed,
                   g_Xmit.m_bLinkFailed
                       ? "the installation failed: the device stopped answering"
                       : "the installation failed: the device refused a command");
  }
  const bool started = said.mainVersion != 0 || said.hwImageVersion != 0;
  if (said.mainVersion != 0) std::cout << "installed firmware " << ReleaseText(said.mainVersion) << '\n';
  if (said.hwImageVersion != 0) {
    std::cout << "installed hardware image " << ReleaseText(said.hwImageVersion) << '\n';
  }
  if (started) std::cout << "the device restarts\n";
  if (said.digestMismatch) {
    std::cout.flush();
    throw CliError(kExitBadInput,
                   "a package was not installed: its content does not match the MD5 digest in "
                   "its name (MD5 Error, then the content's digest, then the name's)");
  }
  if (!started) {
    const std::string where = " package in " + TerminalText(FirmwareFolder);
    if (reload) {
      std::cout << "nothing to reload: no usable " << PackageTags(device.modelCode) << where
                << '\n';
    } else {
      std::cout << "up to date: the device has firmware " << ReleaseText(device.firmwareVersion)
                << ", no newer " << PackageTags(device.modelCode) << where << '\n';
    }
  }
  std::cout.flush();
  return kExitOk;
}

}  // namespace

int RunFirmware(const Options& options) {
  SettleEnvironment(fs::current_path().string(), ProcessEnvironment());
  FirmwareFolder = PackageFolder(options);

  DeviceSession session(options.port);
  const DeviceIdentityBytes device = session.Identity();
  FirmwareReloadRequested = options.reload ? 1 : 0;
  TerminalReport report;
  g_Xmit.m_bLinkFailed = 0;
  FirmwareReport said;
  CheckFirmware(g_Xmit, &said);
  report.Finish();
  return ReportOutcome(said, device, options.reload);
}

}  // namespace zentorctl
