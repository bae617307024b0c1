// The working folder a program takes from the directory it was started in.
#pragma once

#include <string>

namespace zentor {

// The current directory, UTF-8, into folder. False, with the system's reason in why, when it
// cannot be determined: it was deleted while the program's parent stood in it, or a folder
// above it cannot be read. Nothing below the working folder can then be found, and taking
// "" instead would make the program read the folders at the root of the disk.
bool CurrentWorkingFolder(std::string& folder, std::string& why);

}  // namespace zentor
