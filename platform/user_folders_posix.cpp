// Linux has no shell folders: the desktop follows the XDG user directories, and the home
// folder is $HOME.
#include "platform/user_folders.h"

namespace zentor {

std::string UserDesktopFolder(const EnvLookup& env) { return FindDesktopFolder(env); }

std::string UserDocumentsFolder(const EnvLookup& env, std::string& why) {
  std::string home;
  if (!env("HOME", home) || home.empty()) {
    why = "HOME to be set";
    return {};
  }
  why.clear();
  return home;
}

}  // namespace zentor
