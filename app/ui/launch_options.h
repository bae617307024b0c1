// The desktop tool's own command-line options, read before the window exists:
//   --folder DIR    the working folder (default: the current directory)
//   --home-folder   the working folder ~/Zentor (Documents\Zentor on Windows), made with
//                   firmware/, logos/ and config/
//                   when they are missing (the desktop entry starts the tool this way)
//   --history       keep the record the device held before each write in the history folder
//   --version, --help
// The working folder becomes the current directory, which start-up then reads.
#pragma once

#include <optional>
#include <ostream>
#include <string>

// The folder --home-folder uses below HOME (below Documents on Windows).
inline constexpr const char* kHomeFolderName = "Zentor";

// What the options ask of the window.
struct LaunchChoices {
  std::string historyFolder;  // --history: the folder, ready to be written; else empty
};

// Acts on the options in argv, UTF-8 strings (zentor::ProgramArguments) (others, such as Qt's, are left alone). Returns the exit
// code when the program ends here (--version, --help: 0; a history folder that cannot be
// written: 1; a working folder that does not exist or cannot be entered: 2, with a message
// on err), nothing when the tool runs.
std::optional<int> ApplyLaunchOptions(int argc, char** argv, std::ostream& out,
                                      std::ostream& err, LaunchChoices* choices = nullptr);
