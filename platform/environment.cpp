// The start-up environment: folders below the current directory, the two service modes
// unlocked by marker files, and the language chosen by the preference file.
#include "platform/environment.h"

#include "platform/file_path.h"
#include "platform/user_folders.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

// Language codes of the preference file, in LanguageIndex order.
constexpr std::array<std::string_view, 6> kLanguageCodes = {"EN", "FR", "IT", "DE", "PO", "ES"};

constexpr std::string_view kDesktopKey = "XDG_DESKTOP_DIR";
constexpr std::string_view kHomeVariable = "$HOME";

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(zentor::PathFromUtf8(path), error);
}

// A marker file only has to open for reading. A folder of that name is not a file (on Linux
// it would open), so it does not count.
bool OpensForReading(const std::string& path) {
  std::ifstream file(zentor::PathFromUtf8(path), std::ios::binary);
  return file.is_open() && !IsFolder(path);
}

// The first line of a file without its line end; nullopt when the file cannot be opened or
// holds no line at all (empty). A CR before the LF belongs to the line end.
std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream file(zentor::PathFromUtf8(path), std::ios::binary);
  std::string line;
  if (!file.is_open() || !std::getline(file, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The value of a shell-style assignment: a double-quoted string with backslash escapes, or a
// bare word up to the first blank or comment.
std::string UnquoteValue(std::string_view value) {
  std::string result;
  if (value.empty() || value.front() != '"') {
    const std::size_t stop = value.find_first_of(" \t#");
    return std::string(value.substr(0, stop));
  }
  for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    result.push_back(value[i]);
  }
  return result;
}

// The desktop path of one line of user-dirs.dirs, "$HOME" expanded; nullopt when the line does
// not set it, or sets it to something neither absolute nor below $HOME.
std::optional<std::string> DesktopFromLine(std::string_view line, const std::string& home) {
  line = TrimLeft(line);
  if (!line.starts_with(kDesktopKey)) return std::nullopt;
  line = TrimLeft(line.substr(kDesktopKey.size()));
  if (line.empty() || line.front() != '=') return std::nullopt;
  std::string value = UnquoteValue(TrimLeft(line.substr(1)));
  if (value.starts_with(kHomeVariable)) {
    std::string_view rest = std::string_view(value).substr(kHomeVariable.size());
    if (home.empty() || !(rest.empty() || rest.front() == '/')) return std::nullopt;
    return home + std::string(rest);
  }
  if (!zentor::PathFromUtf8(value).is_absolute()) return std::nullopt;
  return value;
}

// XDG_DESKTOP_DIR from a user-dirs.dirs file; the last assignment wins, as when the shell
// reads it. Empty when the file is missing or does not set it.
std::string DesktopFromUserDirs(const std::string& path, const std::string& home) {
  std::ifstream file(zentor::PathFromUtf8(path), std::ios::binary);
  std::string line;
  std::string desktop;
  while (std::getline(file, line)) {
    if (auto found = DesktopFromLine(line, home)) desktop = *found;
  }
  return desktop;
}

std::string Lookup(const EnvLookup& env, const char* name) {
  std::string value;
  if (!env(name, value)) value.clear();
  return value;
}

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config; empty when neither.
std::string ConfigHome(const EnvLookup& env, const std::string& home) {
  std::string configHome = Lookup(env, "XDG_CONFIG_HOME");
  if (zentor::PathFromUtf8(configHome).is_absolute()) return configHome;
  return home.empty() ? std::string() : home + "/.config";
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const char* name, std::string& value) {
    const char* found = std::getenv(name);
    if (found == nullptr) return false;
    value = found;
    return true;
  };
}

std::string FindDesktopFolder(const EnvLookup& env) {
  const std::string home = Lookup(env, "HOME");
  const std::string configHome = ConfigHome(env, home);
  if (!configHome.empty()) {
    std::string desktop = DesktopFromUserDirs(configHome + "/user-dirs.dirs", home);
    if (IsFolder(desktop)) return desktop;
  }
  if (!home.empty() && IsFolder(home + "/Desktop")) return home + "/Desktop";
  return {};
}

int LanguageFromPrefLine(const std::string& firstLine) {
  const std::string_view code = std::string_view(firstLine).substr(0, 2);
  for (std::size_t index = 0; index < kLanguageCodes.size(); ++index) {
    if (code == kLanguageCodes[index]) return static_cast<int>(index);
  }
  return -1;
}

WorkflowOptions OptionsFor(const StartupEnvironment& env) {
  WorkflowOptions options;
  options.FirmwareFolder = env.FirmwareFolder;
  options.LogosFolder = env.LogosFolder();
  options.LanguageIndex = env.LanguageIndex;
  return options;
}

StartupEnvironment SettleEnvironment(const std::string& workingFolder, const EnvLookup& lookup) {
  StartupEnvironment env;
  env.WorkingFolder = workingFolder;
  env.FirmwareFolder = env.WorkingFolder + "/firmware/";
  const std::string desktop = zentor::UserDesktopFolder(lookup);
  env.DesktopFolder = desktop.empty() ? env.WorkingFolder : desktop;

  // The marker names start with a separator; joined to FirmwareFolder the path holds a doubled
  // one, which the file system reads as one: both markers lie inside the firmware folder.
  if (OpensForReading(env.FirmwareFolder + "/manufacturer.txt")) env.ManufacturerMode = 1;
  if (OpensForReading(env.FirmwareFolder + "/advanced.txt")) env.AdvancedMode = 1;

  if (auto line = ReadFirstLine(env.WorkingFolder + "/pref.txt")) {
    const int language = LanguageFromPrefLine(*line);
    if (language >= 0) env.LanguageIndex = language;
  }
  return env;
}
