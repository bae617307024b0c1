// The file-replacing writer: a temporary file made first and committed later (or removed),
// targets that are not regular files refused untouched, links followed to the file they
// name, and appending under the same rules; and the writer of new files, which never
// replaces anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/file_replace.h"
#include "tests/support/special_files.h"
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
  const testsupport::SpecialFiles special(dir);
  ASSERT_TRUE(special.ok());
  for (const testsupport::SpecialFile& c : special.all()) {
    SCOPED_TRACE(c.name);
    const auto before = fs::symlink_status(c.path).type();
    const auto namesBefore = Names(dir.path());

    zentor::FileReplacement file;
    const zentor::ReplaceResult opened = file.Open(c.path);
    EXPECT_EQ(opened.outcome, zentor::ReplaceOutcome::NotRegular);
    EXPECT_STREQ(opened.kind, c.kind.c_str());
    EXPECT_FALSE(file.IsOpen());
    const zentor::ReplaceResult written = zentor::WriteFileReplacing(c.path, kNew);
    EXPECT_EQ(written.outcome, zentor::ReplaceOutcome::NotRegular);
    zentor::ReplaceResult why;
    EXPECT_EQ(zentor::OpenFileForAppending(c.path, &why), nullptr);
    EXPECT_EQ(why.outcome, zentor::ReplaceOutcome::NotRegular);
    EXPECT_STREQ(zentor::NonRegularKind(c.path), c.kind.c_str());

    EXPECT_EQ(fs::symlink_status(c.path).type(), before);
    EXPECT_EQ(Names(dir.path()), namesBefore);
  }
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

TEST(WriteNewFile, CreatesANameNobodyHasAndNeverReplacesOne) {
  TempDir dir;
  const std::string target = dir / "entry.qvc";
  ASSERT_TRUE(zentor::WriteNewFile(target, kNew).ok());
  EXPECT_EQ(ReadBytes(target), kNew);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"entry.qvc"});

  const zentor::CreateResult again = zentor::WriteNewFile(target, kOld);
  EXPECT_EQ(again.outcome, zentor::CreateOutcome::Exists);
  EXPECT_EQ(ReadBytes(target), kNew);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"entry.qvc"});

  const zentor::CreateResult nowhere = zentor::WriteNewFile(dir / "absent/a.qvc", kNew);
  EXPECT_EQ(nowhere.outcome, zentor::CreateOutcome::Failed);
  EXPECT_NE(nowhere.osError, 0);
}

// Whatever holds the name already, links of every kind included, keeps it untouched.
TEST(WriteNewFile, ANameTakenByAnythingIsLeftAsItWas) {
  TempDir dir;
  const testsupport::SpecialFiles special(dir);
  ASSERT_TRUE(special.ok());
  std::vector<std::string> taken;
  for (const auto& c : special.all()) taken.push_back(c.path);
#ifndef _WIN32
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  taken.push_back(dir / "dangling");
  WriteBytes(dir / "real", kOld);
  ASSERT_EQ(::symlink("real", (dir / "to-real").c_str()), 0);
  taken.push_back(dir / "to-real");
#endif
  for (const std::string& path : taken) {
    SCOPED_TRACE(path);
    const auto namesBefore = Names(dir.path());
    const auto before = fs::symlink_status(path).type();
    EXPECT_EQ(zentor::WriteNewFile(path, kNew).outcome, zentor::CreateOutcome::Exists);
    EXPECT_EQ(fs::symlink_status(path).type(), before);
    EXPECT_EQ(Names(dir.path()), namesBefore);
  }
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(ReadBytes(dir / "real"), kOld);
#endif
}

#ifndef _WIN32
// Many writers racing for the same few names: each name is won once, and every file holds
// the whole of its winner's bytes.
TEST(WriteNewFile, WritersRacingForOneNameCannotBothWin) {
  TempDir dir;
  constexpr int kWriters = 4;
  constexpr int kNames = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int won = 0;
      const Bytes mine(4096, static_cast<std::uint8_t>('a' + w));
      for (int n = 0; n < kNames; ++n) {
        if (zentor::WriteNewFile(dir / std::to_string(n), mine).ok()) ++won;
      }
      ::_exit(won);
    }
    children.push_back(pid);
  }
  int wins = 0;
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    wins += WEXITSTATUS(status);
  }
  EXPECT_EQ(wins, kNames);
  EXPECT_EQ(Names(dir.path()).size(), static_cast<std::size_t>(kNames));  // no temporary left
  for (int n = 0; n < kNames; ++n) {
    const Bytes bytes = ReadBytes(dir / std::to_string(n));
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), 4096);
  }
}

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
