// The start-up environment: folders, service modes, language, settled once from the
// working folder before the main window exists, and the options the device workflows take.
// Folder strings are joined with file names by plain concatenation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The logo pictures of a working folder: workingFolder + "/logos/".
inline std::string LogosFolderIn(const std::string& workingFolder) {
  return workingFolder + "/logos/";
}

struct StartupEnvironment {
  std::string WorkingFolder;   // the working folder, no separator appended
  std::string FirmwareFolder;  // WorkingFolder + "/firmware/"
  std::string DesktopFolder;   // the user's desktop, else WorkingFolder
  std::int32_t ManufacturerMode = 0;
  std::int32_t AdvancedMode = 0;
  std::int32_t LanguageIndex = 0;  // 0 EN, 1 FR, 2 IT, 3 DE, 4 PO, 5 ES

  std::string LogosFolder() const { return LogosFolderIn(WorkingFolder); }
  // Where the configuration file dialogs open: WorkingFolder + "/config/".
  std::string ConfigFolder() const { return WorkingFolder + "/config/"; }
};

// What a device workflow takes besides its session: where the packages and the logos are,
// whether the user asked to install the firmware again, and the language of its texts.
struct WorkflowOptions {
  std::string FirmwareFolder;                // ends with a separator
  std::int32_t FirmwareReloadRequested = 0;  // consumed by the firmware check
  std::string LogosFolder;                   // ends with a separator
  std::int32_t LanguageIndex = 0;
};
// The options of a window or tool started in env.
WorkflowOptions OptionsFor(const StartupEnvironment& env);

// Reads an environment variable; returns false when it is not set.
using EnvLookup = std::function<bool(const char* name, std::string& value)>;
EnvLookup ProcessEnvironment();

// The user's desktop folder if it exists as a folder: XDG_DESKTOP_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config, $HOME expanded), else $HOME/Desktop.
// Empty when neither exists. The desktop of the start-up environment is the system's own
// (UserDesktopFolder in platform/user_folders.h): this rule on Linux, a shell folder on Windows.
std::string FindDesktopFolder(const EnvLookup& env);

// The environment of a working folder (steps of start-up, in order): marker files, the
// preference file's language, the desktop.
StartupEnvironment SettleEnvironment(const std::string& workingFolder, const EnvLookup& env);

// The language index for the first line of pref.txt (first two characters, compared
// case-sensitively with EN FR IT DE PO ES); -1 when none matches.
int LanguageFromPrefLine(const std::string& firstLine);
