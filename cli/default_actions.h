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

// The logos folder a write's defaults take the logo from: logosFolder, else ./logos/, with
// a trailing '/'.
std::string LogosFolderFor(const std::string& logosFolder);

// Says so on diag when the defaults made of stored (the record the device reported after
// the write) will install no logo from folder: the name cannot name a file in the folder,
// or no plain file of that name is there.
void WarnWithoutLogo(const ConfigRecord& stored, const std::string& folder, std::ostream& diag);

// Says on diag that the defaults were stored (and on a device with model code 0 that the
// device restarts); the write chain has made them.
void NoteDefaultsStored(const DeviceSession& session, std::ostream& diag);

}  // namespace zentorctl
