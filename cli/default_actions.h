// write --as-default: making the parameters just written the device's defaults, as the
// settings page does after "Set as Def. Param" or a configuration load.
#pragma once

#include <iosfwd>
#include <string>

#include "config/config_record.h"
#include "link/device_session.h"

namespace zentorctl {

// Refuses a logos folder that was named but does not exist, before anything is sent.
// Throws CliError(kExitBadInput).
void CheckLogosFolder(const std::string& folder);

// Runs the device-side actions for stored (the record the device reported after the
// write), taking the logo named in it from logosFolder (empty: ./logos/), then,
// on a device with model code 0, the one further restart the settings page sends. Warns on
// diag when no logo file will be installed. Throws CliError(kExitDeviceFailed) when the
// device stopped answering before the actions were done.
void ApplyAsDefaults(DeviceSession& session, const ConfigRecord& stored,
                     const std::string& logosFolder, std::ostream& diag);

}  // namespace zentorctl
