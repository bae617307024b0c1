// Logo pictures in the logos folder and their installation on the device.
#pragma once

#include <string>
#include <vector>

#include "link/device_session.h"

// Names of the "*.dg1" entries of folder (case-insensitive suffix), sorted.
std::vector<std::string> ListLogoNames(const std::string& folder);
// The local path for a logo name inside logosFolder (which ends with a separator), or
// empty when the name is unsafe (empty, ".", "..", holding "/" or "\").
std::string LogoPath(const std::u16string& logoName, const std::string& logosFolder);
// What installing a logo came to: nothing sent (no name, or no regular file to read), every
// command taken, or a command the device refused or did not answer.
enum class LogoInstall { NoFile, Installed, Failed };
// Copies the file into the session's device: file channel to "/mnt/logo.dg1" on model
// code 0, STORE_TARGET_LOGO otherwise. Sends nothing when the file is missing or not regular.
LogoInstall InstallLogo(DeviceSession& session, const std::string& localPath);
