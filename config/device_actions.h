// Making the current parameters the device's defaults.
#pragma once

#include <string>

#include "config/config_record.h"
#include "config/logo.h"
#include "link/device_session.h"

// QV740XR: copy the parameter file, mount, logo, umount, sync, CMD_REBOOT.
// QV360XR: CMD_LOGO_PREPARE, logo over the storage channel. Every step runs whatever the
// one before answered. The logo is record.logoName inside logosFolder.
// True when the device took every step; a refused restart does not count, as the caller's
// further restart makes up for it, nor does a logo that has no file to send.
bool ApplyDeviceActions(DeviceSession& session, const ConfigRecord& record,
                        const std::string& logosFolder);

// What follows a write and read-back that were asked to become the device's defaults: the
// device-side actions, then on a QV740XR one more CMD_REBOOT. True when the link stayed up
// through the actions; everyStepTaken (when given) tells whether the device also took every
// step (ApplyDeviceActions).
bool StoreAsDefaults(DeviceSession& session, const ConfigRecord& record,
                     const std::string& logosFolder, bool* everyStepTaken = nullptr);
