// The user's own folders as the system names them: the desktop, where log files go, and the
// folder in which --home-folder keeps the tool's working folder.
#pragma once

#include <string>

#include "platform/environment.h"

namespace zentor {

// The user's desktop if it exists as a folder, else empty. On Linux the XDG rule of
// FindDesktopFolder (env gives HOME and XDG_CONFIG_HOME); on Windows the shell's Desktop
// known folder, whatever HOME says.
std::string UserDesktopFolder(const EnvLookup& env);

// The folder below which --home-folder makes its working folder: $HOME on Linux, the shell's
// Documents known folder on Windows. Empty when there is none, with why set to the end of
// "--home-folder needs ...".
std::string UserDocumentsFolder(const EnvLookup& env, std::string& why);

}  // namespace zentor
