// Fuzzes the start-up environment's readers of the working folder: pref.txt, the two marker
// files (each absent, a file or a folder of that name) and the user's user-dirs.dirs. The
// language must be the one the first line's first two characters name (English otherwise),
// each mode must be on exactly when its marker is a file, and the desktop folder must be an
// existing folder or the working folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/temp_files.h"

using fuzzcheck::Require;
namespace fs = std::filesystem;

namespace {

enum class Marker { Absent, File, Folder };

void Lay(const std::string& path, Marker marker) {
  if (marker == Marker::File) testsupport::WriteText(path, "");
  if (marker == Marker::Folder) fs::create_directory(path);
}

// The language index the first line of pref names: its first two characters, exactly.
int ExpectedLanguage(const std::string& pref) {
  std::string line = pref.substr(0, pref.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  static constexpr std::array<std::string_view, 6> kCodes = {"EN", "FR", "IT", "DE", "PO", "ES"};
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (std::string_view(line).substr(0, 2) == kCodes[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testsupport::TempDir root("zentor-fuzz-environment");
  const std::string work = root / "work";
  const std::string home = root / "home";
  fs::remove_all(work);
  fs::remove_all(home);
  fs::create_directories(work + "/firmware");
  fs::create_directories(home + "/.config");
  fs::create_directories(home + "/Desk");

  // mode, pref.txt (as a text), user-dirs.dirs (the rest).
  fuzzcheck::Input input(data, size);
  const std::uint8_t mode = input.Byte();
  const Marker manufacturer = static_cast<Marker>((mode & 0x03) % 3);
  const Marker advanced = static_cast<Marker>(((mode >> 2) & 0x03) % 3);
  const bool hasPref = (mode & 0x10) != 0;
  const bool hasUserDirs = (mode & 0x20) != 0;
  const std::string pref = input.Text(255);
  const std::vector<std::uint8_t> rest = input.Rest();
  const std::string userDirs(rest.begin(), rest.end());

  Lay(work + "/firmware/manufacturer.txt", manufacturer);
  Lay(work + "/firmware/advanced.txt", advanced);
  if (hasPref) testsupport::WriteText(work + "/pref.txt", pref);
  if (hasUserDirs) testsupport::WriteText(home + "/.config/user-dirs.dirs", userDirs);

  const EnvLookup env = [&](const char* name, std::string& value) {
    if (std::string_view(name) != "HOME") return false;
    value = home;
    return true;
  };
  const StartupEnvironment settled = SettleEnvironment(work, env);

  Require(settled.ManufacturerMode == (manufacturer == Marker::File ? 1 : 0), "manufacturer mode wrong");
  Require(settled.AdvancedMode == (advanced == Marker::File ? 1 : 0), "advanced mode wrong");
  Require(settled.LanguageIndex >= 0 && settled.LanguageIndex <= 5, "language index outside the six languages");
  Require(settled.LanguageIndex == (hasPref ? ExpectedLanguage(pref) : 0), "language not the first line's");
  Require(settled.FirmwareFolder == work + "/firmware/", "firmware folder not below the working folder");
  std::error_code ec;
  Require(settled.DesktopFolder == work || fs::is_directory(settled.DesktopFolder, ec),
          "desktop folder is neither a folder nor the working folder");
  return 0;
}
