// Whole-file reads with a size limit, and writes that never leave a half-written file in
// place of a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zentorctl {

// Input files (records, JSON) are small; anything larger is refused unread.
inline constexpr std::size_t kMaxInputFile = 1 << 20;

// The file's bytes. Throws CliError(kExitBadInput) when it cannot be read or is larger
// than limit.
std::vector<std::uint8_t> ReadInputFile(const std::string& path, std::size_t limit = kMaxInputFile);

// folder with a trailing separator (files are joined to it by concatenation). Throws
// CliError(kExitBadInput) when it is not an existing folder.
std::string RequireFolder(std::string folder);

// The current directory, which commands that read below the working folder (firmware, logs,
// station) take as theirs. Throws CliError(kExitLocalFailure) when it cannot be determined
// (deleted), rather than reading the folders at the root of the disk.
std::string RequireWorkingFolder();

// Writes bytes to a new file beside path, flushes it to disk and renames it over path, so
// path holds either its old content or all of the new. An existing file keeps its
// permission bits. Throws CliError(kExitLocalFailure) on failure, leaving no temporary file.
// A path that names a folder, a device, a FIFO or a socket (links followed) is refused
// untouched, with NotRegularMessage.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// "<path>: not <verb>: it is <kind>, not a regular file".
std::string NotRegularMessage(const std::string& path, const char* kind, const char* verb);

// Throws CliError(kExitLocalFailure) when path exists and is not a regular file (links
// followed), before anything is appended to it.
void RequireAppendableTarget(const std::string& path);

}  // namespace zentorctl
