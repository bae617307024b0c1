// Where the write history lives, and what stands in the way of a folder there. The folder
// follows the XDG base-directory rules: $XDG_STATE_HOME when it is an absolute path (a
// relative one is ignored, as the rules say), else (on Windows) %LOCALAPPDATA%, else
// $HOME/.local/state. A relative or missing $HOME gives no folder at all: a path taken from
// it would depend on the folder the program happens to be started in.
#pragma once

#include <string>

#include "platform/environment.h"

namespace zentor {

struct HistoryFolderChoice {
  std::string folder;   // ".../zentor/history/", empty when there is none
  std::string problem;  // why there is none, for messages
};

HistoryFolderChoice FindHistoryFolder(const EnvLookup& env);

// What keeps folder from being used as a folder: the first part of its path that exists as
// something else, named with what it is ("/a/b is a file, not a folder", "/a/b is a link to
// /c, which does not exist", "/a/b is a link that leads round in a loop"). Empty when every
// part that exists is a folder (what is missing can be created).
std::string FolderObstacle(const std::string& folder);

}  // namespace zentor
