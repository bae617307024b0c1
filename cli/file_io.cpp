#include "cli/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"
#include "platform/file_replace.h"

namespace zentorctl {
namespace {

using zentor::ReplaceOutcome;
using zentor::ReplaceResult;
using zentor::WriteFileReplacing;

namespace fs = std::filesystem;

std::string SystemError(int error) { return std::strerror(error); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw CliError(kExitBadInput, TerminalText(path) + ": " + SystemError(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CliError(kExitBadInput, TerminalText(path) + ": " + SystemError(errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      throw CliError(kExitBadInput, TerminalText(path) + ": larger than " + std::to_string(limit) +
                                        " bytes; not read");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

std::string RequireFolder(std::string folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw CliError(kExitBadInput,
                   TerminalText(folder) + ": " +
                       (fs::exists(folder, error) ? "not a folder" : "no such folder"));
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (fs::path(path).filename().empty()) {
    throw CliError(kExitLocalFailure, TerminalText(path) + ": not a file name");
  }
  const ReplaceResult result = WriteFileReplacing(path, bytes);
  switch (result.outcome) {
    case ReplaceOutcome::Written:
      return;
    case ReplaceOutcome::NotCreated:
      throw CliError(kExitLocalFailure, TerminalText(path) + ": cannot create a file there: " +
                                            SystemError(result.osError));
    case ReplaceOutcome::Failed:
      throw CliError(kExitLocalFailure,
                     TerminalText(path) + ": not written: " + SystemError(result.osError));
  }
}

}  // namespace zentorctl
