// Firmware packages in the firmware folder and their installation.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/device_session.h"
#include "link/stop_check.h"
#include "platform/environment.h"

inline constexpr const char* MODEL_TAG_QV740XR = "QV740XR";
inline constexpr const char* MODEL_TAG_QV360XR = "QV360XR";
inline constexpr const char* MODEL_TAG_HW_IMAGE = "ENCFIRM";

// What a package's file name says.
struct PackageName {
  std::string tag;             // characters before the first "_" (empty without one)
  bool hasTag = false;
  std::int32_t version = 0;    // decimal number read from the two characters after "_"
  std::string digest;          // 32 characters before ".bin"; empty when the path is too short
};
PackageName ParsePackageName(const std::string& fileName, const std::string& fullPath);

// The largest package the reader takes in: far beyond any image the device takes.
inline constexpr std::int64_t kMaxFirmwarePackageBytes = std::int64_t{256} << 20;
// The largest image the firmware channel carries: FW_DATA gives the offset of each block in
// 24 bits, and a larger image would wrap and overwrite its own beginning on the device.
inline constexpr std::int64_t kMaxFirmwareChannelImage = std::int64_t{1} << 24;

struct FirmwarePackage {
  std::int32_t version = 0;        // 0: no usable package
  std::vector<std::uint8_t> bytes; // the whole file
  std::int64_t length = 0;
  std::string path;
  bool digestMismatch = false;     // the newest package was skipped for its digest
  bool tooLarge = false;           // the newest package was skipped for its size, unread
  std::string md5;                 // its content's MD5 as checked (empty for version 99)
  std::string nameMd5;             // with digestMismatch: the digest its name gives
};

// The newest package for tag in folder (names sorted, the first of equal versions wins),
// its size checked before anything is read (a file larger than maxBytes shows a message
// naming it and counts as absent), its digest checked (a mismatch shows "MD5 Error" +
// actual + expected and counts as absent; version 99 is not checked) and its content read.
FirmwarePackage FindFirmwarePackage(const std::string& folder, const std::string& tag,
                                    std::int64_t maxBytes = kMaxFirmwarePackageBytes);

// What one check did, for callers that report it in their own words (zentorctl).
struct FirmwareReport {
  std::int32_t mainVersion = 0;     // version of the main image the device accepted; 0: none
  std::int32_t hwImageVersion = 0;  // likewise for the hardware image
  bool failed = false;              // an installation failed ("write error !" was shown)
  bool digestMismatch = false;      // a package was skipped for its digest ("MD5 Error")
  bool tooLarge = false;            // a package was skipped, unread, for its size
  bool restartRefused = false;      // after an installation the restart command was refused
                                    // or not answered: the device must be restarted by hand
  bool stoppedBefore = false;       // the check was stopped before anything was sent
  bool stopped = false;             // a transfer was stopped between blocks, unfinished: the
                                    // device keeps what it ran (restarted only when an image
                                    // installed before it needs the restart)
  bool linkLost = false;            // with failed: the device stopped answering (else it
                                    // refused a command)
  std::string packagePath;          // the main image's package, once its transfer began
  std::string packageMd5;           // its content's MD5, in hexadecimal
  // With digestMismatch: the package passed over, the digest its name gives and its
  // content's (the main image's package, else the hardware image's).
  std::string rejectedPath, rejectedNameMd5, rejectedMd5;
};

// What a firmware check came to, once the device restarted after an installation was
// looked for again. Only Upgraded and UpToDate pass; a stop request is the caller's to
// report (Stopped).
enum class FirmwareVerdict {
  UpToDate,          // nothing newer to install and no package passed over
  Upgraded,          // the device came back reporting the installed package's version
  InstallFailed,     // an installation was refused or the device stopped answering in it
  RestartRefused,    // the restart after the installation was refused or not answered
  NotBack,           // the device did not answer again after its restart
  VersionUnchanged,  // the device came back, but not with the installed package's version
  TooLarge,          // a package was passed over, unread, for its size
  DigestMismatch,    // a package was passed over for its digest
  Stopped,           // a stop request cut the check short
};

// True when the check sent a restart the device accepted: the caller looks for the device
// again and hands what it found to JudgeFirmware.
bool FirmwareRestartSent(const FirmwareReport& said);

// The verdict from what the check did and, after an accepted restart, the identity of the
// device found again (null when it did not come back).
FirmwareVerdict JudgeFirmware(const FirmwareReport& said, const DeviceIdentityBytes* after);

inline bool FirmwarePasses(FirmwareVerdict verdict) {
  return verdict == FirmwareVerdict::UpToDate || verdict == FirmwareVerdict::Upgraded;
}

// The verdict's text for a command line or a production record (empty for UpToDate and
// Stopped, which callers word themselves).
std::string FirmwareVerdictText(FirmwareVerdict verdict, const FirmwareReport& said,
                                const DeviceIdentityBytes* after);

// Installs a newer main firmware (and on model code 1 a newer hardware image) from
// options.FirmwareFolder on the session's device, reporting through the progress
// operations. Non-zero when an installation was started; the caller then returns to
// discovery. Consumes options.FirmwareReloadRequested. stop is asked before an installation
// begins and between the blocks of an image; never during a commit or the restart.
// With awaitLeaving, a restart the device accepted is followed by a wait until the device
// has left the link (AwaitDeviceLeaving) before the port is closed, so that the caller's
// look for it again meets the restarted device and not the old one on its way off.
std::int32_t CheckFirmware(DeviceSession& session, WorkflowOptions& options,
                           FirmwareReport* report = nullptr, const StopCheck& stop = {},
                           bool awaitLeaving = false);

// After a restart the device accepted, on its still open port: returns once the port hangs
// up or an identify goes unanswered (the device is restarting), or after grace when the
// device keeps answering (a device that restarts faster than one identify exchange; what it
// then reports is judged by whoever looks for it again). True when the device left.
bool AwaitDeviceLeaving(CXmit& link, std::chrono::milliseconds grace);
// The hardware image part of the check (model code 1 only).
std::int32_t UpgradeHardwareImage(DeviceSession& session, const WorkflowOptions& options,
                                  bool* failedAfterBegin = nullptr,
                                  FirmwareReport* report = nullptr, const StopCheck& stop = {});
