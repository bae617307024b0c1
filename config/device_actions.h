// Making the current parameters the device's defaults.
#pragma once

#include <string>

#include "config/config_record.h"
#include "config/logo.h"
#include "link/device_session.h"

// QV740XR: copy the parameter file, mount, logo, umount, sync, CMD_REBOOT.
// QV360XR: CMD_LOGO_PREPARE, logo over the storage channel. Results are ignored.
// The logo is record.logoName inside logosFolder.
void ApplyDeviceActions(DeviceSession& session, const ConfigRecord& record,
                        const std::string& logosFolder);

// What follows a write and read-back that were asked to become the device's defaults: the
// device-side actions, then on a QV740XR one more CMD_REBOOT. True when the link stayed up
// through the actions (their answers are not examined).
bool StoreAsDefaults(DeviceSession& session, const ConfigRecord& record,
                     const std::string& logosFolder);
