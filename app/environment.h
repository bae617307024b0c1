// The start-up environment: folders, service modes, language, settled once from the
// current directory before the main window exists. Folder strings are joined with file
// names by plain concatenation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern std::string WorkingFolder;   // the current directory, no separator appended
extern std::string FirmwareFolder;  // WorkingFolder + "/firmware/"
extern std::string DesktopFolder;   // the user's desktop, else WorkingFolder
extern std::int32_t ManufacturerMode;
extern std::int32_t AdvancedMode;
extern std::int32_t LanguageIndex;  // 0 EN, 1 FR, 2 IT, 3 DE, 4 PO, 5 ES
extern std::int32_t FirmwareReloadRequested;

// Reads an environment variable; returns false when it is not set.
using EnvLookup = std::function<bool(const char* name, std::string& value)>;
EnvLookup ProcessEnvironment();

// The user's desktop folder if it exists as a folder: XDG_DESKTOP_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config, $HOME expanded), else $HOME/Desktop.
// Empty when neither exists.
std::string FindDesktopFolder(const EnvLookup& env);

// Settles every variable above from currentDir (steps of start-up, in order). Resets the
// flags and the language first, so it can be called again in tests.
void SettleEnvironment(const std::string& currentDir, const EnvLookup& env);

// The language index for the first line of pref.txt (first two characters, compared
// case-sensitively with EN FR IT DE PO ES); -1 when none matches.
int LanguageFromPrefLine(const std::string& firstLine);
