// The folders and error texts Windows gives itself: the desktop and the documents folder come
// from the shell whatever HOME says, a file name in Greek and Cyrillic letters reaches the
// system intact, and a Win32 error number reads as the system's text, not as an errno value.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/file_path.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;

EnvLookup HomeAt(const std::string& home) {
  return [home](const char* name, std::string& value) {
    if (std::string(name) != "HOME") return false;
    value = home;
    return true;
  };
}

TEST(UserFoldersWin32, ComeFromTheShellNotFromHome) {
  testsupport::TempDir temp{"zentor-folders"};
  const fs::path home = zentor::PathFromUtf8(temp.path());
  fs::create_directories(home / "Desktop");
  const EnvLookup lookup = HomeAt(temp.path());

  const std::string desktop = zentor::UserDesktopFolder(lookup);
  ASSERT_FALSE(desktop.empty());
  EXPECT_TRUE(fs::is_directory(zentor::PathFromUtf8(desktop)));
  EXPECT_NE(zentor::PathFromUtf8(desktop), home / "Desktop");

  std::string why = "stale";
  const std::string documents = zentor::UserDocumentsFolder(lookup, why);
  ASSERT_FALSE(documents.empty()) << why;
  EXPECT_TRUE(why.empty());
  EXPECT_NE(zentor::PathFromUtf8(documents), home);
  EXPECT_EQ(SettleEnvironment(temp.path(), lookup).DesktopFolder, desktop);
}

// The texts are the system's, in its language (Wine's differ from Windows' own): what is
// checked is that a Win32 number is read as one, not as an errno value, and ends cleanly.
TEST(SystemErrorWin32, Win32NumbersReadAsTheSystemsText) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE}) {
    SCOPED_TRACE(code);
    const std::string text = zentor::SystemErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, std::strerror(code));
    EXPECT_NE(text.rfind("error ", 0), 0u) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
  }
  EXPECT_NE(zentor::SystemErrorText(ERROR_FILE_NOT_FOUND), zentor::SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(zentor::SystemErrorText(0x7ffffff0), "error 2147483632");
}

// A missing file in a folder named in Greek and Cyrillic letters: the open goes through the
// wide API (a narrow name would fail on '?' letters just the same, so a file that exists is
// read too), and the reason is the Win32 text of the open's error.
TEST(SystemErrorWin32, FileErrorsAreWin32Errors) {
  testsupport::TempDir temp{"zentor-folders"};
  const std::string folder = temp.path() + "/Ελληνικά Кириллица";
  fs::create_directories(zentor::PathFromUtf8(folder));
  std::ofstream(zentor::PathFromUtf8(folder + "/été.txt"), std::ios::binary) << "bytes";

  const zentor::FileRead present = zentor::ReadWholeFile(folder + "/été.txt", 100);
  ASSERT_TRUE(present.ok()) << present.Reason(100);
  EXPECT_EQ(std::string(present.bytes.begin(), present.bytes.end()), "bytes");

  const zentor::FileRead missing = zentor::ReadWholeFile(folder + "/нет.txt", 100);
  EXPECT_EQ(missing.problem, zentor::FileProblem::CannotOpen);
  EXPECT_EQ(missing.osError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.Reason(100), zentor::SystemErrorText(ERROR_FILE_NOT_FOUND));
}

}  // namespace
