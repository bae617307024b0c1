/*
 * Reads the tool's own options from argv before the window exists. --version and --help print
 * their text and end the program. --folder or --home-folder picks a working folder, which is
 * checked and made the current directory for start-up to read. --history checks that the history
 * folder can be prepared. The result is an exit code when the program must end here, else nothing;
 * arguments it does not know are passed over.
 */
#include "app/ui/launch_options.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "config/config_history.h"
#include "platform/environment.h"
#include "platform/file_path.h"
#include "platform/user_folders.h"
#include "zentor_version.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: zentor [--folder DIR | --home-folder] [--history] [--version] [--help]\n"
    "  --folder DIR    working folder: firmware/, logos/, config/ and pref.txt are read there\n"
    "                  (default: the current directory)\n"
    "  --home-folder   working folder ~/Zentor (Documents\\Zentor on Windows), created with\n"
    "                  firmware/, logos/ and config/ when missing\n"
    "  --history       keep the record the device held before each write, as zentorctl\n"
    "                  does, in $XDG_STATE_HOME/zentor/history/\n"
    "  --version       print the version and exit\n"
    "  --help          print this help and exit\n";

// Exit code 1 is for a history folder that cannot be prepared; 2 is for bad options or a bad
// working folder.
constexpr int kExitLocalFailure = 1;
constexpr int kExitBadInput = 2;

// ~/Zentor (Documents\Zentor on Windows) with its three sub-folders, UTF-8; empty (and a
// message on err) when it cannot be made.
std::string PrepareHomeFolder(std::ostream& err) {
  std::string why;
  // When the result is empty, why holds the reason, which is printed after "needs".
  const std::string home = zentor::UserDocumentsFolder(ProcessEnvironment(), why);
  if (home.empty()) {
    err << "zentor: --home-folder needs " << why << '\n';
    return {};
  }
  const fs::path folder = zentor::PathFromUtf8(home) / kHomeFolderName;
  // create_directories also makes the Zentor folder on the first pass, and a sub-folder that
  // already exists is no error; the first one that fails ends the attempt.
  for (const char* sub : {"firmware", "logos", "config"}) {
    std::error_code ec;
    fs::create_directories(folder / sub, ec);
    if (ec) {
      err << "zentor: cannot create " << zentor::PathToUtf8(folder / sub) << ": " << ec.message()
          << '\n';
      return {};
    }
  }
  return zentor::PathToUtf8(folder);
}

}  // namespace

std::optional<int> ApplyLaunchOptions(int argc, char** argv, std::ostream& out,
                                      std::ostream& err, LaunchChoices* choices) {
  std::string folder;
  bool homeFolder = false;
  bool history = false;
  // --version and --help return as soon as they are met, so arguments after them are never read.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      out << "zentor " << ZENTOR_VERSION << '\n';
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      return 0;
    }
    if (arg == "--home-folder") {
      homeFolder = true;
    } else if (arg == "--history") {
      history = true;
    } else if (arg == "--folder") {
      if (i + 1 >= argc) {
        err << "zentor: --folder needs a folder\n" << kUsage;
        return kExitBadInput;
      }
      // The next argument is taken as the folder even when it starts with "--".
      folder = argv[++i];
    } else if (arg.starts_with("--folder=")) {
      // 9 is the length of "--folder=", so "--folder=" alone leaves folder empty and the current
      // directory stays. A later --folder replaces an earlier one.
      folder = std::string(arg.substr(9));
    }
  }
  // This runs only after the whole loop, so the order of the two options does not matter.
  if (homeFolder && !folder.empty()) {
    err << "zentor: give either --folder or --home-folder\n";
    return kExitBadInput;
  }
  if (homeFolder) {
    folder = PrepareHomeFolder(err);
    // PrepareHomeFolder has already written the message.
    if (folder.empty()) return kExitBadInput;
  }
  if (history) {
    // A history that cannot be kept would stop every write: say so before the window opens.
    const std::string historyFolder = DefaultHistoryFolder();
    try {
      ConfigHistory(historyFolder).Prepare();
    } catch (const HistoryError& e) {
      err << "zentor: " << e.what() << '\n';
      return kExitLocalFailure;
    }
    // choices may be null; the history folder is still checked then.
    if (choices != nullptr) choices->historyFolder = historyFolder;
  }
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path path = zentor::PathFromUtf8(folder);
  if (!fs::is_directory(path, ec)) {
    err << "zentor: the working folder " << folder
        << (fs::exists(path, ec) ? " is not a folder\n" : " does not exist\n");
    return kExitBadInput;
  }
  fs::current_path(path, ec);
  if (ec) {
    err << "zentor: cannot enter the working folder " << folder << ": " << ec.message() << '\n';
    return kExitBadInput;
  }
  return std::nullopt;
}
