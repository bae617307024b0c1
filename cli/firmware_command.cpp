// zentorctl firmware: installs a newer firmware package from the firmware folder on the
// device, as the desktop tool does each time it finds the device.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "firmware/firmware.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/connection.h"
#include "cli/device_output.h"
#include "cli/file_io.h"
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

// How long a device restarting after an installation may take to answer again.
constexpr auto kRestartTimeout = std::chrono::seconds(60);
constexpr auto kRetryPeriod = std::chrono::milliseconds(200);

// Prints what the check installed, before the device is looked for again.
void PrintInstalled(const FirmwareReport& said, std::ostream& out) {
  if (said.failed) return;
  if (said.mainVersion != 0) out << "installed firmware " << ReleaseText(said.mainVersion) << '\n';
  if (said.hwImageVersion != 0) {
    out << "installed hardware image " << ReleaseText(said.hwImageVersion) << '\n';
  }
  if (FirmwareRestartSent(said)) out << "the device restarts\n";
  out.flush();
}

// The device on port once it answers again after its restart; nothing when it does not
// within the time a restart takes. A new stop request ends the wait.
std::optional<DeviceIdentityBytes> FindAgain(const std::string& port, DeviceOutput& io) {
  const int stopsBefore = StopRequests();
  const auto deadline = std::chrono::steady_clock::now() + kRestartTimeout;
  for (;;) {
    try {
      Connection connection(port, io);
      return connection.Identity();
    } catch (const CliError&) {
      if (StopRequests() > stopsBefore) {
        throw CliError(kExitStopped, "stopped while the device restarted after its "
                                     "installation: its firmware version was not checked");
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    }
    std::this_thread::sleep_for(kRetryPeriod);
  }
}

// Gives the exit code for the verdict, or throws with its text.
int ReportOutcome(const FirmwareReport& said, const DeviceIdentityBytes& device,
                  const DeviceIdentityBytes* after, bool reload, const WorkflowOptions& options,
                  std::ostream& out) {
  const FirmwareVerdict verdict = JudgeFirmware(said, after);
  const std::string text = FirmwareVerdictText(verdict, said, after);
  switch (verdict) {
    case FirmwareVerdict::InstallFailed:
    case FirmwareVerdict::RestartRefused:
    case FirmwareVerdict::NotBack:
    case FirmwareVerdict::VersionUnchanged:
      throw CliError(kExitDeviceFailed, text);
    case FirmwareVerdict::TooLarge:
    case FirmwareVerdict::DigestMismatch:
      throw CliError(kExitBadInput, TerminalText(text));  // it may name a package
    case FirmwareVerdict::Stopped:
      ThrowIfStoppedUninstalled(said, device);
      // The main image was installed; the hardware image after it was not.
      throw CliError(kExitStopped, "stopped before the hardware image was installed: the device "
                                   "restarted with its new firmware and its old hardware image");
    case FirmwareVerdict::Upgraded:
      break;
    case FirmwareVerdict::UpToDate: {
      const std::string where = " package in " + TerminalText(options.FirmwareFolder);
      if (reload) {
        out << "nothing to reload: no usable " << PackageTags(device.modelCode) << where
                  << '\n';
      } else {
        out << "up to date: the device has firmware " << ReleaseText(device.firmwareVersion)
                  << ", no newer " << PackageTags(device.modelCode) << where << '\n';
      }
      break;
    }
  }
  out.flush();
  return kExitOk;
}

}  // namespace

int RunFirmware(const Options& options, DeviceOutput& io) {
  const StartupEnvironment env = SettleEnvironment(RequireWorkingFolder(), ProcessEnvironment());
  WorkflowOptions workflow = OptionsFor(env);
  workflow.FirmwareFolder = PackageFolder(options, env);

  // The first request stops only before the installation begins; once an image is under
  // way it takes a second, and a commit or the restart is never cut.
  StopScope stop(io.Label(), StopTask::Firmware,
                 StopPolicy{.beforeChange = 1, .betweenSteps = 1, .inTransfer = 2});
  auto connection = std::make_unique<Connection>(options.port, io);
  const DeviceIdentityBytes device = connection->Identity();
  workflow.FirmwareReloadRequested = options.reload ? 1 : 0;
  ReportScope report(io);
  io.Progress().DescribeTransfers(
      "zentorctl: do not power off or unplug the device until the firmware command ends",
      "wrote");
  FirmwareReport said;
  CheckFirmware(connection->Session(), workflow, &said, stop.Check(), true);
  report.Finish();
  PrintInstalled(said, io.Out());
  // Success is the device answering again with the package's version, so a restarted
  // device is looked for on the same port (or found again by discovery).
  std::optional<DeviceIdentityBytes> after;
  if (FirmwareRestartSent(said)) {
    connection.reset();
    after = FindAgain(options.port, io);
  }
  return ReportOutcome(said, device, after ? &*after : nullptr, options.reload, workflow,
                       io.Out());
}

}  // namespace zentorctl
