/*
 * Checks SettleEnvironment, which turns a working folder and an environment lookup into a
 * StartupEnvironment. The result holds the firmware folder, the desktop folder, two service-mode
 * flags set by marker files and a language index read from pref.txt. Each test builds files under
 * a fresh temporary folder and passes FakeEnvironment, a lookup over a map, so the real process
 * environment plays no part; ProcessEnvironment is checked on its own against live variables.
 * DirtyState runs before each settling, so the expectations also show that nothing carries over
 * from the previous result.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/user_folders.h"
#include "tests/support/env_vars.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Linux finds the desktop through HOME and the XDG user directories; Windows asks the shell,
// whatever the environment says (tests/unit_win32/user_folders_win32_test.cpp).
#ifdef _WIN32
constexpr bool kDesktopFollowsEnvironment = false;
#else
// Gates the expectations that name an exact desktop path; the comparison with SettledDesktop holds
// on every platform.
constexpr bool kDesktopFollowsEnvironment = true;
#endif

// What settling gives as the desktop: the system's desktop, else the working folder.
std::string SettledDesktop(const EnvLookup& lookup, const std::string& work) {
  // An empty result means no desktop was found.
  const std::string desktop = zentor::UserDesktopFolder(lookup);
  return desktop.empty() ? work : desktop;
}

// A fresh temporary folder per test, removed afterwards; env holds what the last settling
// found.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = temp_.path(); }

  void TearDown() override {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, error);
  }

  // Creates root/relative: a folder when relative ends with '/', else a file with content.
  void Make(const std::string& relative, const std::string& content = "") const {
    const fs::path path = root_ / relative;
    // A trailing '/' names a folder, so "work/firmware/" creates just the empty firmware folder.
    if (relative.ends_with('/')) {
      fs::create_directories(path);
      return;
    }
    fs::create_directories(path.parent_path());
    // Binary mode writes CRLF and byte-order-mark contents byte for byte, which the language cases
    // depend on.
    std::ofstream(path, std::ios::binary) << content;
  }

  // Replaces "{root}" in text with the temporary folder, with '/' between its names (in a
  // user-dirs file a backslash is an escape).
  std::string Expand(std::string text) const {
    // Repeats until no "{root}" remains; 6 is the length of "{root}", so "{root}/home" becomes the
    // temporary folder followed by "/home".
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
      text.replace(at, 6, root_.generic_string());
    }
    return text;
  }

  static EnvLookup FakeEnvironment(std::map<std::string, std::string> variables) {
    // The map is moved into the lambda, so each lookup owns its variables; a name not in the map
    // returns false and leaves value as it was.
    return [variables = std::move(variables)](const char* name, std::string& value) {
      const auto found = variables.find(name);
      if (found == variables.end()) return false;
      value = found->second;
      return true;
    };
  }

  // Every flag and the language set away from their start values, to show a new settling
  // starts from nothing.
  void DirtyState() {
    env.ManufacturerMode = env.AdvancedMode = 1;
    env.LanguageIndex = 3;
  }

  // Declared before root_, so the temporary folder exists when SetUp copies its path.
  testsupport::TempDir temp_{"zentor-env"};
  fs::path root_;
  StartupEnvironment env;
};

TEST_F(EnvironmentTest, FoldersAreJoinedToTheWorkingFolder) {
  const std::string work = (root_ / "work").string();
  Make("work/");
  DirtyState();
  // An empty lookup has no HOME, so on Linux no desktop is found and the working folder stands in.
  env = SettleEnvironment(work, FakeEnvironment({}));
  EXPECT_EQ(env.WorkingFolder, work);
  EXPECT_EQ(env.FirmwareFolder, work + "/firmware/");
  if (kDesktopFollowsEnvironment) {
    EXPECT_EQ(env.DesktopFolder, work);  // no desktop to be found
  }
  EXPECT_EQ(env.DesktopFolder, SettledDesktop(FakeEnvironment({}), work));
  EXPECT_EQ(env.ManufacturerMode, 0);
  EXPECT_EQ(env.AdvancedMode, 0);
  EXPECT_EQ(env.LanguageIndex, 0);
  EXPECT_EQ(OptionsFor(env).FirmwareReloadRequested, 0);
}

// Only regular files inside work/firmware count; the same names in the working folder, or folders
// with those names, leave both flags at 0.
TEST_F(EnvironmentTest, MarkerFilesInsideTheFirmwareFolderUnlockServiceModes) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::int32_t manufacturer, advanced;
  } cases[] = {
      {"none", {}, 0, 0},
      {"manufacturer", {"firmware/manufacturer.txt"}, 1, 0},
      {"advanced", {"firmware/advanced.txt"}, 0, 1},
      {"both", {"firmware/manufacturer.txt", "firmware/advanced.txt"}, 1, 1},
      {"in the working folder", {"manufacturer.txt", "advanced.txt", "firmware/"}, 0, 0},
      {"folders of those names", {"firmware/manufacturer.txt/", "firmware/advanced.txt/"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreating work each round keeps markers from an earlier case out of the next.
    fs::remove_all(root_ / "work");
    Make("work/");
    for (const auto& file : c.files) Make("work/" + file);
    DirtyState();
    env = SettleEnvironment((root_ / "work").string(), FakeEnvironment({}));
    EXPECT_EQ(env.ManufacturerMode, c.manufacturer);
    EXPECT_EQ(env.AdvancedMode, c.advanced);
  }
}

// The cases show that only the first two bytes of pref.txt are compared, case-sensitively and
// untrimmed: "FRx" and "FR\r\nDE" give 1, while "fr", " FR", a byte-order mark, a code on a later
// line, a missing file or an unknown code give 0.
TEST_F(EnvironmentTest, PreferenceFileChoosesTheLanguage) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    std::int32_t language;
  } cases[] = {
      {"missing", nullptr, 0},
      {"empty", "", 0},
      {"EN", "EN\n", 0},
      {"FR", "FR", 1},
      {"IT", "IT\n", 2},
      {"DE", "DE", 3},
      {"PO", "PO\r\n", 4},
      {"ES", "ES", 5},
      {"more letters after the code", "FRx", 1},
      {"CRLF line end", "FR\r\nDE\r\n", 1},
      {"lower case", "fr", 0},
      {"leading space", " FR", 0},
      {"byte-order mark", "\xEF\xBB\xBF" "FR", 0},
      {"code on the second line", "xx\nFR\n", 0},
      {"empty first line", "\nES\n", 0},
      {"one letter", "F", 0},
      {"unknown code", "PL", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "work");
    Make("work/");
    if (c.content != nullptr) Make("work/pref.txt", c.content);
    DirtyState();
    env = SettleEnvironment((root_ / "work").string(), FakeEnvironment({}));
    EXPECT_EQ(env.LanguageIndex, c.language);
  }
}

// The cases show that user-dirs.dirs is read from XDG_CONFIG_HOME, else HOME/.config, with $HOME
// expanded in XDG_DESKTOP_DIR; an absent folder there falls back to HOME/Desktop, and with neither
// the result is empty.
TEST_F(EnvironmentTest, DesktopFolderIsFoundThroughUserDirs) {
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    std::string expected;                                    // "" -> the working folder
  } cases[] = {
      {"user-dirs with $HOME",
       {{"HOME", "{root}/home"}},
       {{"home/.config/user-dirs.dirs", "# written by a tool\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"},
        {"home/Bureau/", ""}, {"home/Desktop/", ""}},
       "{root}/home/Bureau"},
      {"XDG_CONFIG_HOME with an absolute path",
       {{"HOME", "{root}/home"}, {"XDG_CONFIG_HOME", "{root}/cfg"}},
       {{"cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DESKTOP_DIR=\"{root}/Pulpit\"\n"},
        {"Pulpit/", ""}},
       "{root}/Pulpit"},
      {"desktop of user-dirs missing",
       {{"HOME", "{root}/home"}},
       {{"home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"}, {"home/Desktop/", ""}},
       "{root}/home/Desktop"},
      {"no user-dirs file", {{"HOME", "{root}/home"}}, {{"home/Desktop/", ""}}, "{root}/home/Desktop"},
      {"nothing exists", {{"HOME", "{root}/home"}}, {{"home/", ""}}, ""},
      {"no HOME to expand",
       {{"XDG_CONFIG_HOME", "{root}/cfg"}},
       {{"cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"}, {"Bureau/", ""}},
       ""},
      {"variable that only starts like HOME",
       {{"HOME", "{root}/home"}},
       {{"home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOMEX/Bureau\"\n"}, {"home/Bureau/", ""}},
       ""},
      {"commented-out line",
       {{"HOME", "{root}/home"}},
       {{"home/.config/user-dirs.dirs", "# XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"}, {"home/Bureau/", ""}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root because its files sit at several levels below it.
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    for (const auto& [path, content] : c.files) Make(path, Expand(content));
    std::map<std::string, std::string> variables;
    for (const auto& [name, value] : c.variables) variables[name] = Expand(value);
    const EnvLookup lookup = FakeEnvironment(variables);
    EXPECT_EQ(FindDesktopFolder(lookup), Expand(c.expected));
    env = SettleEnvironment((root_ / "work").string(), lookup);
    if (kDesktopFollowsEnvironment) {
      // An empty expected path means the working folder takes the desktop's place.
      EXPECT_EQ(env.DesktopFolder, c.expected.empty() ? env.WorkingFolder : Expand(c.expected));
    }
    EXPECT_EQ(env.DesktopFolder, SettledDesktop(lookup, env.WorkingFolder));
  }
}

TEST_F(EnvironmentTest, ProcessEnvironmentReadsRealVariables) {
  // Created before the variable is set, the lookup still sees it, and after unsetting it no longer
  // does, so each call reads the live environment.
  const EnvLookup env = ProcessEnvironment();
  ASSERT_TRUE(testsupport::SetEnv("ZENTOR_ENV_TEST", "value"));
  std::string value;
  EXPECT_TRUE(env("ZENTOR_ENV_TEST", value));
  EXPECT_EQ(value, "value");
  ASSERT_TRUE(testsupport::UnsetEnv("ZENTOR_ENV_TEST"));
  EXPECT_FALSE(env("ZENTOR_ENV_TEST", value));
}

}  // namespace
