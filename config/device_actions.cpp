// Making the current parameters the device's defaults. Every step runs whatever the
// previous one returned: a step that fails leaves the rest of the sequence to do its part,
// and a device that stops answering is noticed by the link's failure flag.
#include "config/device_actions.h"

#include "config/logo.h"

namespace {

constexpr std::u16string_view kCopyParameters = u"cp /QV740XR/current16.cfg /QV740XR/default16.cfg";
constexpr std::u16string_view kMountStorage = u"mount /dev/mmcblk0p1 /mnt";
constexpr std::u16string_view kUnmountStorage = u"umount /mnt";
constexpr std::u16string_view kSync = u"sync";

// The logo is installed only from a plain file in the logos folder; an unsafe or empty
// name drops the installation and nothing else. False when the device did not take it.
bool InstallNamedLogo(DeviceSession& session, const ConfigRecord& record,
                      const std::string& folder) {
  const std::string path = LogoPath(record.logoName, folder);
  return path.empty() || InstallLogo(session, path) != LogoInstall::Failed;
}

}  // namespace

bool ApplyDeviceActions(DeviceSession& session, const ConfigRecord& record,
                        const std::string& logosFolder) {
  CXmit& link = session.Link();
  // Each step is sent whatever the one before answered; what they answered is kept.
  bool taken = true;
  if (session.Identity().modelCode == 0) {
    taken = link.RunShellCommand(kCopyParameters) && taken;
    taken = link.RunShellCommand(kMountStorage) && taken;
    taken = InstallNamedLogo(session, record, logosFolder) && taken;
    taken = link.RunShellCommand(kUnmountStorage) && taken;
    taken = link.RunShellCommand(kSync) && taken;
    link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
    return taken;
  }
  taken = link.SendCommand(CMD_LOGO_PREPARE, nullptr, 0, timeouts::kLogoPrepare) && taken;
  taken = InstallNamedLogo(session, record, logosFolder) && taken;
  return taken;
}

bool StoreAsDefaults(DeviceSession& session, const ConfigRecord& record,
                     const std::string& logosFolder, bool* everyStepTaken) {
  CXmit& link = session.Link();
  // Whether the link failed during the actions alone; a failure from before is kept.
  const bool failedBefore = link.TakeLinkFailed();
  const bool taken = ApplyDeviceActions(session, record, logosFolder);
  if (everyStepTaken) *everyStepTaken = taken;
  const bool stayedUp = !link.LinkFailed();
  if (failedBefore) link.RaiseLinkFailed();
  // The device usually restarts before this one arrives; its answer does not matter.
  if (session.Identity().modelCode == 0) {
    link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
  }
  return stayedUp;
}
