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
// name drops the installation and nothing else.
void InstallNamedLogo(DeviceSession& session, const ConfigRecord& record,
                      const std::string& folder) {
  const std::string path = LogoPath(record.logoName, folder);
  if (!path.empty()) InstallLogo(session, path);
}

}  // namespace

void ApplyDeviceActions(DeviceSession& session, const ConfigRecord& record,
                        const std::string& logosFolder) {
  CXmit& link = session.Link();
  if (session.Identity().modelCode == 0) {
    link.RunShellCommand(kCopyParameters);
    link.RunShellCommand(kMountStorage);
    InstallNamedLogo(session, record, logosFolder);
    link.RunShellCommand(kUnmountStorage);
    link.RunShellCommand(kSync);
    link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
    return;
  }
  link.SendCommand(CMD_LOGO_PREPARE, nullptr, 0, timeouts::kLogoPrepare);
  InstallNamedLogo(session, record, logosFolder);
}

bool StoreAsDefaults(DeviceSession& session, const ConfigRecord& record,
                     const std::string& logosFolder) {
  CXmit& link = session.Link();
  // Whether the link failed during the actions alone; a failure from before is kept.
  const bool failedBefore = link.TakeLinkFailed();
  ApplyDeviceActions(session, record, logosFolder);
  const bool stayedUp = !link.LinkFailed();
  if (failedBefore) link.RaiseLinkFailed();
  // The device usually restarts before this one arrives; its answer does not matter.
  if (session.Identity().modelCode == 0) {
    link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
  }
  return stayedUp;
}
