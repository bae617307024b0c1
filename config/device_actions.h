// Making the current parameters the device's defaults.
#pragma once

#include "config/config_record.h"
#include "link/xmit.h"

// QV740XR: copy the parameter file, mount, logo, umount, sync, CMD_REBOOT.
// QV360XR: CMD_LOGO_PREPARE, logo over the storage channel. Results are ignored.
void ApplyDeviceActions(CXmit& link, const ConfigRecord& record);
