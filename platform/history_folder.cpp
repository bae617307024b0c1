/*
 * Picks the folder for the write history from environment variables read through the given lookup,
 * and walks a folder path to find the first existing part of it that is not a folder.
 * FindHistoryFolder returns either a folder ending in the history subfolder or a problem message
 * built with Unusable. FolderObstacle hands the blocking part to Obstacle, which uses KindOf to
 * say what that part is. Neither function creates or changes anything on disk.
 */
#include "platform/history_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/file_path.h"

namespace zentor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHistorySubfolder = "/zentor/history/";

bool IsAbsolute(const std::string& path) { return PathFromUtf8(path).is_absolute(); }

// "the variable is not set" or "the variable (value) is not an absolute path".
std::string Unusable(const char* name, bool set, const std::string& value) {
  // An empty value counts as unset, so "HOME=" reads "HOME is not set".
  if (!set || value.empty()) return std::string(name) + " is not set";
  return std::string(name) + " (" + value + ") is not an absolute path";
}

const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return "a file";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    default:
      return "not a folder";
  }
}

// What path, which exists and is not a folder once its links are followed, is.
std::string Obstacle(const fs::path& path, const fs::file_status& own) {
  const std::string shown = PathToUtf8(path);
  if (fs::is_symlink(own)) {
    std::error_code error;
    const fs::file_status target = fs::status(path, error);
    std::error_code readError;
    const std::string to = PathToUtf8(fs::read_symlink(path, readError));
    if (target.type() == fs::file_type::not_found) {
      return shown + " is a link to " + to + ", which does not exist";
    }
    if (error) return shown + " is a link that cannot be followed: " + error.message();
    return shown + " is a link to " + to + ", which is " + KindOf(target.type()) +
           ", not a folder";
  }
  const std::string kind = KindOf(own.type());
  // Checked so that a default kind does not read "is not a folder, not a folder".
  return kind == "not a folder" ? shown + " is not a folder" : shown + " is " + kind + ", not a folder";
}

}  // namespace

HistoryFolderChoice FindHistoryFolder(const EnvLookup& env) {
  std::string state;
  const bool stateSet = env("XDG_STATE_HOME", state);
  // A relative XDG_STATE_HOME falls through to the next choice rather than failing here.
  if (stateSet && !state.empty() && IsAbsolute(state)) return {state + kHistorySubfolder, {}};
#ifdef _WIN32
  // Per-user state on Windows lives under the local application data folder.
  std::string local;
  if (env("LOCALAPPDATA", local) && !local.empty() && IsAbsolute(local)) {
    return {local + kHistorySubfolder, {}};
  }
#endif
  std::string home;
  const bool homeSet = env("HOME", home);
  if (homeSet && !home.empty() && IsAbsolute(home)) {
    return {home + "/.local/state" + kHistorySubfolder, {}};
  }
  std::string problem = "no history folder: " + Unusable("HOME", homeSet, home);
  // For example, HOME unset and XDG_STATE_HOME=state gives "no history folder: HOME is not set and
  // XDG_STATE_HOME (state) is not an absolute path (set XDG_STATE_HOME to an absolute path)".
  if (stateSet && !state.empty()) problem += " and " + Unusable("XDG_STATE_HOME", true, state);
  problem += " (set XDG_STATE_HOME to an absolute path)";
  return {{}, problem};
}

std::string FolderObstacle(const std::string& folder) {
  const fs::path whole = PathFromUtf8(folder);
  fs::path part;
  for (const fs::path& piece : whole) {
    part /= piece;
    // The empty last piece that a trailing slash gives, and the root or drive name, are not
    // examined on their own.
    if (piece.empty() || part == whole.root_path() || part == whole.root_name()) continue;
    std::error_code error;
    const fs::file_status own = fs::symlink_status(part, error);
    // This is tested before the error, so a missing part counts as creatable even when the lookup
    // also reported an error.
    if (own.type() == fs::file_type::not_found) return {};  // the rest can be created
    if (error) return PathToUtf8(part) + " cannot be examined: " + error.message();
    std::error_code followError;
    // The status here follows links, so a link to a folder is passed like a folder.
    if (fs::is_directory(fs::status(part, followError))) continue;
    return Obstacle(part, own);
  }
  return {};
}

}  // namespace zentor
