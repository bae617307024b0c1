// Installing a newer firmware package on the connected device: the main image over the
// firmware channel (model code 0) or the store channel (any other model code), and on
// model code 1 also the hardware image, then one restart.
#include "firmware/firmware.h"

#include <span>
#include <thread>

#include "i18n/ascii.h"
#include "i18n/catalogue.h"
#include "link/md5.h"
#include "link/transfers.h"
#include "progress/report.h"

namespace {

constexpr int kReleaseMessageMs = 10000;     // "upgrade to release" while the image is sent
constexpr int kNoPowerOffMs = 10000;         // before the finishing command
constexpr int kRebootingMs = 1000;           // shown with wait after an installation
constexpr int kWriteErrorMs = 1000;          // shown with wait after a failed installation
constexpr std::int64_t kHwImageHeader = 16;  // leading bytes of a hardware image package, not sent
constexpr std::uint8_t kHwVersionUnknown = 255;        // any hardware image counts as newer
constexpr std::uint8_t kModelWithHwImage = 1;
// How long a device that accepted its restart may go on answering before it is taken to
// have restarted faster than an identify exchange, and the pause between those identifies.
constexpr std::chrono::milliseconds kLeaveGrace{5000};
constexpr std::chrono::milliseconds kLeavePoll{100};

// "%s %d.%d" with the catalogue's release text and the version as major.minor.
std::u16string ReleaseText(std::int32_t version, int language) {
  return GetMessageText(MSG_UPGRADE_TO_RELEASE, language) + u" " + DecimalText(version / 10) + u"." +
         DecimalText(version % 10);
}

struct InstallOutcome {
  bool attempted = false;
  bool begun = false;      // the device accepted the begin command
  bool completed = false;  // every block and the finishing command accepted
  bool stopped = false;    // stopped between blocks: no finishing command was sent
};

// Shows a text once, the first time it is asked for: the device has accepted the begin
// command as soon as a block or the finishing command is under way.
class Announcement {
 public:
  explicit Announcement(std::u16string text) : text_(std::move(text)) {}
  void operator()() {
    if (shown_) return;
    shown_ = true;
    ShowProgressMessage(text_, kReleaseMessageMs, false);
  }

 private:
  std::u16string text_;
  bool shown_ = false;
};

InstallOutcome InstallMainImage(CXmit& link, const FirmwarePackage& package, bool firmwareChannel,
                                int language, const StopCheck& stop) {
  InstallOutcome outcome;
  outcome.attempted = true;
  Announcement announce(ReleaseText(package.version, language));
  const BlockHook onBlock = [&](const BlockEvent& event) {
    announce();
    SetProgress(package.length, event.done);
    Progress().KeepResponsive();
  };
  const FinishHook beforeFinish = [&] {
    announce();
    ShowProgressMessage(GetMessageText(MSG_WAIT_NO_POWER_OFF, language), kNoPowerOffMs, false);
  };
  const std::span<const std::uint8_t> image(package.bytes);
  if (firmwareChannel) {
    const FirmwareResult r = SendFirmwareImage(link, image, onBlock, beforeFinish, stop);
    outcome.begun = r.begun;
    outcome.completed = r.begun && r.dataOk && r.finished;
    outcome.stopped = r.stopped;
  } else {
    const StoreResult r =
        WriteStoreTarget(link, STORE_TARGET_FIRMWARE, image, onBlock, beforeFinish, stop);
    outcome.begun = r.begun;
    outcome.completed = r.begun && r.dataOk && r.finished;
    outcome.stopped = r.stopped;
  }
  if (outcome.begun) announce();
  SetProgress(1, 0);
  return outcome;
}

// Stores the version byte of the hardware image just written.
bool StoreHwVersion(CXmit& link, std::int32_t version) {
  const std::uint8_t byte = static_cast<std::uint8_t>(version & 0xFF);
  return WriteStoreTarget(link, STORE_TARGET_HW_VERSION, std::span<const std::uint8_t>(&byte, 1))
      .finished;
}

}  // namespace

std::int32_t UpgradeHardwareImage(DeviceSession& session, const WorkflowOptions& options,
                                  bool* failedAfterBegin, FirmwareReport* report,
                                  const StopCheck& stop) {
  if (failedAfterBegin) *failedAfterBegin = false;
  const DeviceIdentityBytes& device = session.Identity();
  if (device.modelCode != kModelWithHwImage) return 0;
  CXmit& link = session.Link();
  const FirmwarePackage package = FindFirmwarePackage(options.FirmwareFolder, MODEL_TAG_HW_IMAGE);
  if (report && package.digestMismatch) {
    report->digestMismatch = true;
    if (report->rejectedPath.empty()) {
      report->rejectedPath = package.path;
      report->rejectedNameMd5 = package.nameMd5;
      report->rejectedMd5 = package.md5;
    }
  }
  if (report && package.tooLarge) report->tooLarge = true;
  // A package too short for its header holds no image.
  if (package.version == 0 || package.length < kHwImageHeader) return 0;
  const bool wanted = package.version > device.hwVersion ||
                      device.hwVersion == kHwVersionUnknown || options.FirmwareReloadRequested != 0;
  if (!wanted) return 0;
  if (StopAt(stop, {StopStage::BeforeChange})) {
    if (report) report->stoppedBefore = true;
    return 0;
  }

  Announcement announce(u"HW : " + ReleaseText(package.version, options.LanguageIndex));
  const BlockHook onBlock = [&](const BlockEvent& event) {
    announce();
    SetProgress(package.length, kHwImageHeader + event.done);
    Progress().KeepResponsive();
  };
  const auto image = std::span<const std::uint8_t>(package.bytes).subspan(kHwImageHeader);
  const StoreResult r =
      WriteStoreTarget(link, STORE_TARGET_HW_IMAGE, image, onBlock, [&] { announce(); }, stop);
  if (!r.begun) {
    SetProgress(1, 0);
    return 0;
  }
  if (r.stopped) {
    // STORE_END was not sent: the device keeps its hardware image.
    if (report) report->stopped = true;
    SetProgress(1, 0);
    return 0;
  }
  announce();
  if (report) report->hwImageVersion = package.version;
  bool ok = r.dataOk && r.finished;
  if (ok) ok = StoreHwVersion(link, package.version);
  SetProgress(1, 0);
  if (!ok && failedAfterBegin) *failedAfterBegin = true;
  return 1;
}

bool AwaitDeviceLeaving(CXmit& link, std::chrono::milliseconds grace) {
  // The identifies sent here say nothing about the installation: the link's failure flag
  // is left as it was.
  const bool failedBefore = link.LinkFailed();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  bool left = false;
  for (;;) {
    DeviceIdentityBytes probe;
    if (!link.IsOpen() || link.PollDevice(probe) == 0) {
      left = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kLeavePoll);
  }
  if (!failedBefore) link.TakeLinkFailed();
  return left;
}

std::int32_t CheckFirmware(DeviceSession& session, WorkflowOptions& options,
                           FirmwareReport* report, const StopCheck& stop, bool awaitLeaving) {
  FirmwareReport quiet;
  FirmwareReport& said = report ? *report : quiet;
  said = FirmwareReport{};
  CXmit& link = session.Link();
  // The link's failure flag tells a refusal from a lost device; whatever it said before the
  // check is given back to the caller as it was.
  struct KeepLinkFailed {
    CXmit& link;
    bool before;
    ~KeepLinkFailed() {
      if (before) link.RaiseLinkFailed();
    }
  } keepLinkFailed{link, link.TakeLinkFailed()};
  const DeviceIdentityBytes device = session.Identity();
  const int language = options.LanguageIndex;
  const bool firmwareChannel = device.modelCode == 0;
  FirmwarePackage package = FindFirmwarePackage(
      options.FirmwareFolder, firmwareChannel ? MODEL_TAG_QV740XR : MODEL_TAG_QV360XR,
      firmwareChannel ? kMaxFirmwareChannelImage : kMaxFirmwarePackageBytes);
  said.digestMismatch = package.digestMismatch;
  if (package.digestMismatch) {
    said.rejectedPath = package.path;
    said.rejectedNameMd5 = package.nameMd5;
    said.rejectedMd5 = package.md5;
  }
  said.tooLarge = package.tooLarge;

  InstallOutcome mainImage;
  if (package.version != 0 &&
      (package.version > device.firmwareVersion || options.FirmwareReloadRequested != 0)) {
    if (StopAt(stop, {StopStage::BeforeChange})) {
      said.stoppedBefore = true;
      options.FirmwareReloadRequested = 0;
      return 0;
    }
    mainImage = InstallMainImage(link, package, firmwareChannel, language, stop);
    if (mainImage.begun && !mainImage.stopped) said.mainVersion = package.version;
    if (mainImage.begun) {
      said.packagePath = package.path;
      // Digested when it was checked; a version 99 package is taken unchecked.
      said.packageMd5 = package.md5.empty() ? GetFileMd5Text(package.path) : package.md5;
    }
  }
  std::vector<std::uint8_t>().swap(package.bytes);  // the hardware image may need the memory
  if (mainImage.stopped) {
    // No commit was sent: the device runs its firmware as before and needs no restart.
    said.stopped = true;
    options.FirmwareReloadRequested = 0;
    link.ClosePort();
    return 1;
  }

  // After a main image, stopping before the hardware image leaves an installed image
  // waiting for its restart, not an unchanged device.
  const StopCheck hwStop = [&](const StopPoint& point) {
    StopPoint asked = point;
    if (mainImage.begun && asked.stage == StopStage::BeforeChange) {
      asked.stage = StopStage::BetweenSteps;
    }
    return StopAt(stop, asked);
  };
  bool hwFailed = false;
  const std::int32_t hwStarted =
      UpgradeHardwareImage(session, options, &hwFailed, &said, hwStop);
  options.FirmwareReloadRequested = 0;

  const bool mainRefused = mainImage.attempted && !mainImage.begun;
  const bool mainFailed = mainImage.begun && !mainImage.completed;
  const std::int32_t result = (mainImage.begun || hwStarted != 0) ? 1 : 0;
  if (mainRefused || mainFailed || hwFailed) {
    said.failed = true;
    said.linkLost = link.LinkFailed();
    ShowProgressMessage(GetMessageText(MSG_WRITE_ERROR, language), kWriteErrorMs, true);
  }
  if (result == 0) return 0;  // nothing was started: the port stays open for the settings page
  if (mainFailed) {
    // No restart after a broken main image; discovery opens the ports afresh.
    link.ClosePort();
    return result;
  }
  // The window goes back to discovery whatever the answer; a caller that reports in its own
  // words learns that the device may still be running the old firmware.
  said.restartRefused = !link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
  if (awaitLeaving && !said.restartRefused) AwaitDeviceLeaving(link, kLeaveGrace);
  link.ClosePort();
  ShowProgressMessage(GetMessageText(MSG_REBOOTING, language), kRebootingMs, true);
  return result;
}

namespace {

// Version 25 is release 2.5.
std::string ReleaseNumber(std::int32_t version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

bool InstallStarted(const FirmwareReport& said) {
  return said.mainVersion != 0 || said.hwImageVersion != 0;
}

}  // namespace

bool FirmwareRestartSent(const FirmwareReport& said) {
  return InstallStarted(said) && !said.failed && !said.restartRefused;
}

FirmwareVerdict JudgeFirmware(const FirmwareReport& said, const DeviceIdentityBytes* after) {
  if (said.failed) return FirmwareVerdict::InstallFailed;
  const bool stopped = said.stopped || said.stoppedBefore;
  if (!InstallStarted(said)) {
    if (stopped) return FirmwareVerdict::Stopped;
  } else {
    if (said.restartRefused) return FirmwareVerdict::RestartRefused;
    if (after == nullptr || after->firmwareVersion == 0) return FirmwareVerdict::NotBack;
    if (said.mainVersion != 0 && after->firmwareVersion != said.mainVersion) {
      return FirmwareVerdict::VersionUnchanged;
    }
    if (said.hwImageVersion != 0 && after->hwVersion != (said.hwImageVersion & 0xFF)) {
      return FirmwareVerdict::VersionUnchanged;
    }
    // The main image is in; the hardware image after it was stopped before it began.
    if (stopped) return FirmwareVerdict::Stopped;
  }
  if (said.tooLarge) return FirmwareVerdict::TooLarge;
  if (said.digestMismatch) return FirmwareVerdict::DigestMismatch;
  return InstallStarted(said) ? FirmwareVerdict::Upgraded : FirmwareVerdict::UpToDate;
}

std::string FirmwareVerdictText(FirmwareVerdict verdict, const FirmwareReport& said,
                                const DeviceIdentityBytes* after) {
  switch (verdict) {
    case FirmwareVerdict::UpToDate:
    case FirmwareVerdict::Stopped:
      return {};
    case FirmwareVerdict::Upgraded:
      return said.mainVersion != 0 ? "the device runs firmware " + ReleaseNumber(said.mainVersion)
                                   : "the device runs hardware image " +
                                         ReleaseNumber(said.hwImageVersion);
    case FirmwareVerdict::InstallFailed:
      return said.linkLost ? "the installation failed: the device stopped answering"
                           : "the installation failed: the device refused a command";
    case FirmwareVerdict::RestartRefused:
      return "the restart after the installation failed: the device refused the restart "
             "command or did not answer it; restart the device by hand (power it off and on "
             "again)";
    case FirmwareVerdict::NotBack:
      return "the device did not come back after its restart: it may still be restarting or "
             "the installation did not take; look at the device";
    case FirmwareVerdict::VersionUnchanged:
      if (said.mainVersion != 0 && after != nullptr &&
          after->firmwareVersion != said.mainVersion) {
        return "the firmware did not take: the device came back with firmware " +
               ReleaseNumber(after->firmwareVersion) + ", not the package's " +
               ReleaseNumber(said.mainVersion);
      }
      return "the hardware image did not take: the device came back with hardware image " +
             ReleaseNumber(after != nullptr ? after->hwVersion : 0) + ", not the package's " +
             ReleaseNumber(said.hwImageVersion);
    case FirmwareVerdict::TooLarge:
      return "a package was not installed: it is larger than the device can take (named "
             "above)";
    case FirmwareVerdict::DigestMismatch:
      if (!said.rejectedPath.empty()) {
        return said.rejectedPath + " was not installed: its content does not match the MD5 "
               "digest in its name (expected " + said.rejectedNameMd5 + " from its name, "
               "actual " + said.rejectedMd5 + " of its content)";
      }
      return "a package was not installed: its content does not match the MD5 digest in its "
             "name (MD5 Error, then the content's digest, then the name's)";
  }
  return {};
}
