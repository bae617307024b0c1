// zentorctl firmware: installs a newer firmware package from the firmware folder on the
// device, as the desktop tool does each time it finds the device.
#include <iostream>
#include <string>

#include "app/firmware.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/connection.h"
#include "cli/file_io.h"
#include "cli/many_devices.h"
#include "cli/stopping.h"
#include "cli/terminal_report.h"
#include "platform/environment.h"
#include "cli/terminal_text.h"

namespace zentorctl {
namespace {

constexpr std::uint8_t kModelWithHwImage = 1;

// Version 25 is release 2.5.
std::string ReleaseText(int version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// The folder that is searched for packages, ending with a separator (names are joined to
// it by concatenation). A folder that does not exist is a mistake, not "nothing to install".
std::string PackageFolder(const Options& options, const StartupEnvironment& env) {
  return RequireFolder(options.folder.empty() ? env.FirmwareFolder : options.folder);
}

std::string PackageTags(std::uint8_t modelCode) {
  std::string tags = LayoutName(LayoutForModel(modelCode));
  if (modelCode == kModelWithHwImage) tags += std::string(" or ") + MODEL_TAG_HW_IMAGE;
  return tags;
}

// A stop request before any installation began, or before one's last block: no commit
// was sent and the device keeps what it runs.
void ThrowIfStoppedUninstalled(const FirmwareReport& said, const DeviceIdentityBytes& device) {
  const std::string runs = "the device still runs firmware " +
                           ReleaseText(device.firmwareVersion) + " and was not restarted";
  if (said.stoppedBefore) {
    throw CliError(kExitStopped, "stopped before the firmware installation began: " + runs);
  }
  if (said.stopped) {
    throw CliError(kExitStopped,
                   "stopped during the firmware transfer, before its commit: " + runs +
                       "; run the firmware command again to install the package");
  }
}

// Prints what the check did and gives the exit code.
int ReportOutcome(const FirmwareReport& said, const DeviceIdentityBytes& device, bool reload,
                  const WorkflowOptions& options, bool linkFailed) {
  if (said.mainVersion == 0 && said.hwImageVersion == 0 && !said.failed) {
    ThrowIfStoppedUninstalled(said, device);
  }
  if (said.failed) {
    throw CliError(kExitDeviceFailed,
                   linkFailed
                       ? "the installation failed: the device stopped answering"
                       : "the installation failed: the device refused a command");
  }
  const bool started = said.mainVersion != 0 || said.hwImageVersion != 0;
  if (said.mainVersion != 0) std::cout << "installed firmware " << ReleaseText(said.mainVersion) << '\n';
  if (said.hwImageVersion != 0) {
    std::cout << "installed hardware image " << ReleaseText(said.hwImageVersion) << '\n';
  }
  if (started && said.restartRefused) {
    std::cout.flush();
    throw CliError(kExitDeviceFailed,
                   "the restart after the installation failed: the device refused the restart "
                   "command or did not answer it; restart the device by hand (power it off and "
                   "on again)");
  }
  if (started) std::cout << "the device restarts\n";
  if (said.stopped || said.stoppedBefore) {
    // The main image was installed; the hardware image after it was not.
    std::cout.flush();
    throw CliError(kExitStopped, "stopped before the hardware image was installed: the device "
                                 "restarts with its new firmware and its old hardware image");
  }
  if (said.tooLarge) {
    std::cout.flush();
    throw CliError(kExitBadInput,
                   "a package was not installed: it is larger than the device can take (named "
                   "above)");
  }
  if (said.digestMismatch) {
    std::cout.flush();
    throw CliError(kExitBadInput,
                   "a package was not installed: its content does not match the MD5 digest in "
                   "its name (MD5 Error, then the content's digest, then the name's)");
  }
  if (!started) {
    const std::string where = " package in " + TerminalText(options.FirmwareFolder);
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
  const StartupEnvironment env = SettleEnvironment(RequireWorkingFolder(), ProcessEnvironment());
  WorkflowOptions workflow = OptionsFor(env);
  workflow.FirmwareFolder = PackageFolder(options, env);

  // The first request stops only before the installation begins; once an image is under
  // way it takes a second, and a commit or the restart is never cut.
  StopScope stop(OutputIsPerDevice() ? options.port : std::string(), StopTask::Firmware,
                 StopPolicy{.beforeChange = 1, .betweenSteps = 1, .inTransfer = 2});
  Connection connection(options.port);
  DeviceSession& session = connection.Session();
  const DeviceIdentityBytes device = session.Identity();
  workflow.FirmwareReloadRequested = options.reload ? 1 : 0;
  TerminalReport report;
  session.Link().TakeLinkFailed();
  FirmwareReport said;
  CheckFirmware(session, workflow, &said, stop.Check());
  report.Finish();
  return ReportOutcome(said, device, options.reload, workflow, session.Link().LinkFailed());
}

}  // namespace zentorctl
