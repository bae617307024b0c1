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
void InstallNamedLogo(CXmit& link, const ConfigRecord& record, const std::string& folder) {
  const std::string path = LogoPath(record.logoName, folder);
  if (!path.empty()) InstallLogo(link, path);
}

}  // namespace

void ApplyDeviceActions(CXmit& link, const ConfigRecord& record,
                        const std::string& logosFolder) {
  if (DeviceIdentity.modelCode == 0) {
    link.RunShellCommand(kCopyParameters);
    link.RunShellCommand(kMountStorage);
    InstallNamedLogo(link, record, logosFolder);
    link.RunShellCommand(kUnmountStorage);
    link.RunShellCommand(kSync);
    link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
    return;
  }
  link.SendCommand(CMD_LOGO_PREPARE, nullptr, 0, timeouts::kLogoPrepare);
  InstallNamedLogo(link, record, logosFolder);
}

bool StoreAsDefaults(CXmit& link, const ConfigRecord& record, const std::string& logosFolder) {
  const std::int32_t failedBefore = link.m_bLinkFailed;
  link.m_bLinkFailed = 0;
  ApplyDeviceActions(link, record, logosFolder);
  const bool stayedUp = link.m_bLinkFailed == 0;
  link.m_bLinkFailed |= failedBefore;
  // The device usually restarts before this one arrives; its answer does not matter.
  if (DeviceIdentity.modelCode == 0) link.SendCommand(CMD_REBOOT, nullptr, 0, timeouts::kReboot);
  return stayedUp;
}
