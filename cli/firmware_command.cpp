// zentorctl firmware: installs a newer firmware package from the firmware folder on the
// device, as the desktop tool does each time it finds the device.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/environment.h"
#include "app/firmware.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/terminal_report.h"
#include "i18n/utf.h"
#include "i18n/catalogue.h"

namespace zentorctl {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kDigestErrorText = u"MD5 Error";
constexpr std::u16string_view kHwReleasePrefix = u"HW : ";
constexpr std::uint8_t kModelWithHwImage = 1;

// Version 25 is release 2.5.
std::string ReleaseText(int version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// The folder that is searched for packages, ending with a separator (names are joined to
// it by concatenation). A folder that does not exist is a mistake, not "nothing to install".
std::string PackageFolder(const Options& options) {
  std::string folder = options.folder.empty() ? FirmwareFolder : options.folder;
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw CliError(kExitBadInput, folder + ": " +
                                      (fs::exists(folder, error) ? "not a folder" : "no such folder"));
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What the installation announced when the device accepted an image: "firmware 2.5",
// "hardware image 0.3".
std::vector<std::string> AnnouncedImages(const std::vector<std::u16string>& messages) {
  const std::u16string release = GetMessageText(MSG_UPGRADE_TO_RELEASE) + u" ";
  const std::u16string hwRelease = std::u16string(kHwReleasePrefix) + release;
  std::vector<std::string> images;
  for (const std::u16string& m : messages) {
    if (StartsWith(m, hwRelease)) {
      images.push_back("hardware image " + Utf16ToUtf8(m.substr(hwRelease.size())));
    } else if (StartsWith(m, release)) {
      images.push_back("firmware " + Utf16ToUtf8(m.substr(release.size())));
    }
  }
  return images;
}

bool WasShown(const std::vector<std::u16string>& messages, MessageKey key) {
  const std::u16string text = GetMessageText(key);
  for (const std::u16string& m : messages) {
    if (m == text) return true;
  }
  return false;
}

bool DigestMismatchShown(const std::vector<std::u16string>& boxes) {
  for (const std::u16string& box : boxes) {
    if (StartsWith(box, kDigestErrorText)) return true;
  }
  return false;
}

std::string PackageTags(std::uint8_t modelCode) {
  std::string tags = ModelName(modelCode);
  if (modelCode == kModelWithHwImage) tags += std::string(" or ") + MODEL_TAG_HW_IMAGE;
  return tags;
}

// Prints what the check did and gives the exit code. The failed-installation message is
// the only sign the workflow gives of a refusal or a lost link, and the "MD5 Error" box the
// only sign of a package that was skipped for its digest.
int ReportOutcome(TerminalReport& report, std::int32_t started, const DeviceIdentityBytes& device,
                  bool reload) {
  if (WasShown(report.Progress().Messages(), MSG_WRITE_ERROR)) {
    throw CliError(kExitDeviceFailed,
                   g_Xmit.m_bLinkFailed
                       ? "the installation failed: the device stopped answering"
                       : "the installation failed: the device refused a command");
  }
  if (started != 0) {
    for (const std::string& image : AnnouncedImages(report.Progress().Messages())) {
      std::cout << "installed " << image << '\n';
    }
    std::cout << "the device restarts\n";
  }
  if (DigestMismatchShown(report.Prompts().Boxes())) {
    std::cout.flush();
    throw CliError(kExitBadInput,
                   "a package was not installed: its content does not match the MD5 digest in "
                   "its name (MD5 Error, then the content's digest, then the name's)");
  }
  if (started == 0) {
    const std::string where = " package in " + FirmwareFolder;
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
  const std::int32_t started = CheckFirmware(g_Xmit);
  report.Finish();
  return ReportOutcome(report, started, device, options.reload);
}

}  // namespace zentorctl
