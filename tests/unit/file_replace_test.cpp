// The file-replacing writer: a temporary file made first and committed later (or removed),
// targets that are not regular files refused untouched, links followed to the file they
// name, and appending under the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/file_replace.h"
#include "tests/support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

const Bytes kNew{'n', 'e', 'w', 0x00, 0xFF};
const Bytes kOld{'o', 'l', 'd'};

// The names in folder, so a test sees that no temporary file was left behind.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileReplacement, OpenMakesTheFileBesideTheTargetAndCommitReplacesIt) {
  TempDir dir;
  const std::string target = dir / "a.qvc";
  WriteBytes(target, kOld);

  zentor::FileReplacement file;
  ASSERT_TRUE(file.Open(target).ok());
  EXPECT_TRUE(file.IsOpen());
  // Until the commit the target keeps its content; the temporary file sits beside it.
  EXPECT_EQ(ReadBytes(target), kOld);
  EXPECT_EQ(Names(dir.path()).size(), 2u);

  ASSERT_TRUE(file.Commit(kNew).ok());
  EXPECT_EQ(ReadBytes(target), kNew);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.qvc"});
  // A second commit has nothing to write.
  EXPECT_EQ(file.Commit(kNew).outcome, zentor::ReplaceOutcome::Failed);
}

TEST(FileReplacement, UncommittedFileIsRemovedAndTheTargetKept) {
  TempDir dir;
  const std::string target = dir / "a.qvc";
  WriteBytes(target, kOld);
  {
    zentor::FileReplacement file;
    ASSERT_TRUE(file.Open(target).ok());
  }
  EXPECT_EQ(ReadBytes(target), kOld);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.qvc"});

  zentor::FileReplacement discarded;
  ASSERT_TRUE(discarded.Open(dir / "new.qvc").ok());
  discarded.Discard();
  EXPECT_FALSE(discarded.IsOpen());
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.qvc"});
}

TEST(FileReplacement, FolderThatDoesNotExistIsNotCreated) {
  TempDir dir;
  zentor::FileReplacement file;
  const zentor::ReplaceResult r = file.Open(dir / "absent/a.qvc");
  EXPECT_EQ(r.outcome, zentor::ReplaceOutcome::NotCreated);
  EXPECT_NE(r.osError, 0);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileReplacement, OneCallFormWritesWhole) {
  TempDir dir;
  const std::string target = dir / "b.itc";
  ASSERT_TRUE(zentor::WriteFileReplacing(target, kNew).ok());
  EXPECT_EQ(ReadBytes(target), kNew);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"b.itc"});
}

// What is not a regular file is refused by both the writer and the appender, and stays what
// it was: a folder everywhere; a FIFO, a socket and a device node where the system has them.
TEST(FileReplacement, TargetsThatAreNotRegularFilesAreRefusedUntouched) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string path;
    const char* kind;
  };
  std::vector<Case> cases;
  fs::create_directory(dir / "folder");
  cases.push_back({"folder", dir / "folder", "a folder"});
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  cases.push_back({"FIFO", dir / "fifo", "a FIFO"});
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock";
  if (socketPath.size() < sizeof address.sun_path) {
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    cases.push_back({"socket", socketPath, "a socket"});
  }
  // A device node of its own (the null device's numbers), never a system one: a writer
  // that replaced it would only spoil the test's folder. Making one needs root.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({"character device", dir / "null", "a character device"});
  }
  ::symlink((dir / "fifo").c_str(), (dir / "link-to-fifo").c_str());
  cases.push_back({"link to a FIFO", dir / "link-to-fifo", "a FIFO"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = fs::symlink_status(c.path).type();
    const auto namesBefore = Names(dir.path());

    zentor::FileReplacement file;
    const zentor::ReplaceResult opened = file.Open(c.path);
    EXPECT_EQ(opened.outcome, zentor::ReplaceOutcome::NotRegular);
    EXPECT_STREQ(opened.kind, c.kind);
    EXPECT_FALSE(file.IsOpen());
    const zentor::ReplaceResult written = zentor::WriteFileReplacing(c.path, kNew);
    EXPECT_EQ(written.outcome, zentor::ReplaceOutcome::NotRegular);
    zentor::ReplaceResult why;
    EXPECT_EQ(zentor::OpenFileForAppending(c.path, &why), nullptr);
    EXPECT_EQ(why.outcome, zentor::ReplaceOutcome::NotRegular);
    EXPECT_STREQ(zentor::NonRegularKind(c.path), c.kind);

    EXPECT_EQ(fs::symlink_status(c.path).type(), before);
    EXPECT_EQ(Names(dir.path()), namesBefore);
  }
#ifndef _WIN32
  ::close(listener);
#endif
  EXPECT_EQ(zentor::NonRegularKind(dir / "absent"), nullptr);
}

TEST(FileReplacement, AppendingCreatesAndAppends) {
  TempDir dir;
  const std::string target = dir / "LOG.txt";
  for (int round = 0; round < 2; ++round) {
    zentor::ReplaceResult why;
    std::FILE* file = zentor::OpenFileForAppending(target, &why);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(why.ok());
    EXPECT_EQ(std::fwrite(kOld.data(), 1, kOld.size(), file), kOld.size());
    EXPECT_EQ(std::fclose(file), 0);
  }
  EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd', 'o', 'l', 'd'}));
  zentor::ReplaceResult why;
  EXPECT_EQ(zentor::OpenFileForAppending(dir / "absent/LOG.txt", &why), nullptr);
  EXPECT_EQ(why.outcome, zentor::ReplaceOutcome::NotCreated);
}

#ifndef _WIN32
// A link is followed: the file it names is replaced in its own folder (where the temporary
// file is made, so the rename stays on one file system) and the link stays a link, whether
// it is relative, absolute, one of a chain, or names a file that does not exist yet.
TEST(FileReplacement, LinksAreFollowedToTheFileTheyName) {
  struct Case {
    const char* name;
    const char* linkText;  // "@" stands for the real folder
    const char* real;      // the file below the real folder the link leads to
    bool exists;
  };
  const Case cases[] = {
      {"relative", "../real/a.qvc", "a.qvc", true},
      {"absolute", "@/a.qvc", "a.qvc", true},
      {"dangling", "../real/new.qvc", "new.qvc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    const std::string realFile = dir / (std::string("real/") + c.real);
    if (c.exists) {
      WriteBytes(realFile, kOld);
      ::chmod(realFile.c_str(), 0640);
    }
    std::string linkText = c.linkText;
    if (linkText[0] == '@') linkText = (dir / "real") + linkText.substr(1);
    const std::string link = dir / "links/link.qvc";
    ASSERT_EQ(::symlink(linkText.c_str(), link.c_str()), 0);

    zentor::FileReplacement file;
    ASSERT_TRUE(file.Open(link).ok());
    EXPECT_EQ(fs::canonical(fs::path(file.Target()).parent_path()),
              fs::canonical(dir / "real"));
    EXPECT_EQ(Names(dir / "links"), std::vector<std::string>{"link.qvc"});
    ASSERT_TRUE(file.Commit(kNew).ok());

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), linkText);
    EXPECT_EQ(ReadBytes(realFile), kNew);
    EXPECT_EQ(Names(dir / "real"), std::vector<std::string>{c.real});
    if (c.exists) {
      EXPECT_EQ(fs::status(realFile).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // Appending goes through the link as well.
    std::FILE* appended = zentor::OpenFileForAppending(link);
    ASSERT_NE(appended, nullptr);
    std::fputc('+', appended);
    std::fclose(appended);
    EXPECT_EQ(ReadBytes(realFile).size(), kNew.size() + 1);
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

TEST(FileReplacement, LinkLoopIsNotCreated) {
  TempDir dir;
  ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir / "b").c_str()), 0);
  zentor::FileReplacement file;
  const zentor::ReplaceResult r = file.Open(dir / "a");
  EXPECT_EQ(r.outcome, zentor::ReplaceOutcome::NotCreated);
  EXPECT_TRUE(fs::is_symlink(dir / "a"));
}
#endif

}  // namespace
