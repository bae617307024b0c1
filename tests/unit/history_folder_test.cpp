// Where the write history is kept: only absolute paths from the environment, and a path
// that leads through something other than a folder named for what it is.
#include "platform/history_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteText;

// A lookup backed by a map that is moved into the lambda. A missing name returns false and leaves
// value unchanged.
EnvLookup Environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name, std::string& value) {
    const auto found = variables.find(name);
    if (found == variables.end()) return false;
    value = found->second;
    return true;
  };
}

#ifdef _WIN32
// Absolute paths differ by platform: on Windows they need a drive letter, so each platform gets
// its own values.
constexpr const char* kStateHome = "C:/state";
constexpr const char* kHome = "C:/home/me";
#else
constexpr const char* kStateHome = "/state";
constexpr const char* kHome = "/home/me";
#endif

// XDG_STATE_HOME is used when it is absolute and not empty; otherwise HOME with /.local/state is
// used. Both end in zentor/history/. An empty value counts as unset. In "both relative", the
// problem names XDG_STATE_HOME, so a relative state home is reported ahead of HOME.
TEST(HistoryFolder, OnlyAbsolutePathsAreUsed) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string folder;    // expected; empty: none
    const char* problem;   // a part of the reason when there is none
  };
  const std::string fromState = std::string(kStateHome) + "/zentor/history/";
  const std::string fromHome = std::string(kHome) + "/.local/state/zentor/history/";
  const Case cases[] = {
      {"state home", {{"XDG_STATE_HOME", kStateHome}, {"HOME", kHome}}, fromState, ""},
      {"home", {{"HOME", kHome}}, fromHome, ""},
      {"empty state home", {{"XDG_STATE_HOME", ""}, {"HOME", kHome}}, fromHome, ""},
      {"relative state home is ignored", {{"XDG_STATE_HOME", "state"}, {"HOME", kHome}}, fromHome,
       ""},
      {"no home", {}, "", "HOME is not set"},
      {"empty home", {{"HOME", ""}}, "", "HOME is not set"},
      {"relative home", {{"HOME", "me"}}, "", "HOME (me) is not an absolute path"},
      {"both relative",
       {{"HOME", "."}, {"XDG_STATE_HOME", "st"}},
       "",
       "XDG_STATE_HOME (st) is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zentor::HistoryFolderChoice choice = zentor::FindHistoryFolder(Environment(c.env));
    EXPECT_EQ(choice.folder, c.folder);
    if (c.folder.empty()) {
      // Only a part of the reason is required, so the check looks for a substring.
      EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << choice.problem;
    } else {
      EXPECT_EQ(choice.problem, "");
    }
  }
}

TEST(HistoryFolder, WhatStandsInTheWayIsNamed) {
  TempDir dir;
  WriteText(dir / "file", "x");
  fs::create_directories(dir / "folder/inner");
  struct Case {
    const char* name;
    std::string folder;
    std::string obstacle;  // a part of it (the path from its own name on); empty: none
  };
  // Missing folders on the path are no obstacle; only something that exists and is not a folder is
  // one.
  std::vector<Case> cases = {
      {"a folder", dir / "folder/inner/", ""},
      {"missing parts", dir / "folder/a/b/", ""},
      {"a file in place", dir / "file/", "file is a file, not a folder"},
      {"a file on the way", dir / "file/zentor/history/", "file is a file, not a folder"},
  };
#ifndef _WIN32
  // dangling points at "gone", which is never created, and loop-a and loop-b point at each other.
  // These links are made only where symlinks are created without special rights.
  fs::create_symlink("gone", dir / "dangling");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("folder", dir / "to-folder");
  cases.push_back({"a dangling link", dir / "dangling/history/",
                   dir / "dangling" + " is a link to gone, which does not exist"});
  cases.push_back({"a link loop", dir / "loop-a/history/", dir / "loop-a" + " is a link that "});
  // A link to a file names its target, and a link to a folder is followed like a folder.
  cases.push_back({"a link to a file", dir / "to-file/", "which is a file, not a folder"});
  cases.push_back({"a link to a folder", dir / "to-folder/inner/", ""});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string obstacle = zentor::FolderObstacle(c.folder);
    if (c.obstacle.empty()) {
      EXPECT_EQ(obstacle, "");
    } else {
      EXPECT_NE(obstacle.find(c.obstacle), std::string::npos) << obstacle;
    }
  }
}

}  // namespace
