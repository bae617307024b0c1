#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zentor {
namespace {

namespace fs = std::filesystem;

// Attempts at a free temporary name before giving up.
constexpr int kTempNameAttempts = 100;
// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int kMaxLinkHops = 40;

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// The file path names once its links are followed. A link's target is taken relative to
// the link's own folder; a dangling link gives the name it points to, which is then created.
// Fails with ELOOP on a chain too long to be anything but a loop.
fs::path FollowLinks(fs::path path, int& error) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) {
      error = ec.value();
      return {};
    }
    path = next.is_absolute() ? next : FolderOf(path) / next;
  }
  error = ELOOP;
  return {};
}

// Creates a fresh file next to target (same folder, so the rename cannot cross devices).
int CreateTemporary(const fs::path& target, std::string& tempPath) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    tempPath = (FolderOf(target) / ("." + target.filename().string() + ".tmp-" +
                                    std::to_string(::getpid()) + "-" + std::to_string(attempt)))
                   .string();
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void SyncFolder(const fs::path& target) {
  const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself already happened
  ::close(fd);
}

ReplaceResult NotRegular(const char* kind) { return {ReplaceOutcome::NotRegular, 0, kind}; }

}  // namespace

const char* NonRegularKind(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
  return KindOf(st.st_mode);
}

ReplaceResult FileReplacement::Open(const std::string& path) {
  Discard();
  if (fs::path(path).filename().empty()) return {ReplaceOutcome::NotCreated, EISDIR};
  int error = 0;
  const fs::path target = FollowLinks(fs::path(path), error);
  if (target.empty()) return {ReplaceOutcome::NotCreated, error};
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return NotRegular(KindOf(existing.st_mode));
  if (target.filename().empty()) return {ReplaceOutcome::NotCreated, EISDIR};

  std::string tempPath;
  const int fd = CreateTemporary(target, tempPath);
  if (fd < 0) return {ReplaceOutcome::NotCreated, errno};
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  handle_ = fd;
  target_ = target.string();
  temp_ = std::move(tempPath);
  return {};
}

ReplaceResult FileReplacement::Commit(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return {ReplaceOutcome::Failed, EBADF};
  const int fd = static_cast<int>(handle_);
  handle_ = kNoHandle;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {  // a deferred write error can surface here
    ok = false;
    error = errno;
  }
  // The target may have become something else since Open: never rename over that.
  if (ok) {
    if (const char* kind = NonRegularKind(target_)) {
      ::unlink(temp_.c_str());
      temp_.clear();
      return NotRegular(kind);
    }
  }
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return {ReplaceOutcome::Failed, error};
  }
  temp_.clear();
  SyncFolder(fs::path(target_));
  return {};
}

void FileReplacement::Discard() {
  if (IsOpen()) {
    ::close(static_cast<int>(handle_));
    handle_ = kNoHandle;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

CreateResult WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const fs::path target(path);
  if (target.filename().empty()) return {CreateOutcome::Failed, EISDIR};
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return {CreateOutcome::Exists, EEXIST};
  std::string tempPath;
  const int fd = CreateTemporary(target, tempPath);
  if (fd < 0) return {CreateOutcome::Failed, errno};
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(tempPath.c_str());
    return {CreateOutcome::Failed, error};
  }
  // link() gives the whole file its name in one step and fails when the name is taken,
  // links included (it never follows one).
  if (::link(tempPath.c_str(), target.c_str()) == 0) {
    ::unlink(tempPath.c_str());
    SyncFolder(target);
    return {};
  }
  error = errno;
  if (error == EEXIST) {
    ::unlink(tempPath.c_str());
    return {CreateOutcome::Exists, EEXIST};
  }
  // A file system without hard links (FAT, some network and FUSE mounts): the name is taken
  // with O_EXCL instead and written in place.
  ::unlink(tempPath.c_str());
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) {
    return {CreateOutcome::Failed, error};
  }
  const int direct = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (direct < 0) {
    return errno == EEXIST ? CreateResult{CreateOutcome::Exists, EEXIST}
                           : CreateResult{CreateOutcome::Failed, errno};
  }
  ok = WriteAll(direct, bytes) && ::fsync(direct) == 0;
  error = errno;
  if (::close(direct) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(target.c_str());
    return {CreateOutcome::Failed, error};
  }
  SyncFolder(target);
  return {};
}

std::FILE* OpenFileForAppending(const std::string& path, ReplaceResult* why) {
  ReplaceResult quiet;
  ReplaceResult& result = why ? *why : quiet;
  result = {};
  // Checked before opening, so that a FIFO or a device is never opened at all, and again
  // on the open file, in case the name changed in between (non-blocking, so a FIFO that
  // appeared meanwhile cannot hold the open).
  if (const char* kind = NonRegularKind(path)) {
    result = NotRegular(kind);
    return nullptr;
  }
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    result = {ReplaceOutcome::NotCreated, errno};
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = NotRegular(KindOf(st.st_mode));  // a failed fstat leaves mode 0: not regular
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "ab");
  if (!file) {
    result = {ReplaceOutcome::NotCreated, errno};
    ::close(fd);
  }
  return file;
}

}  // namespace zentor
