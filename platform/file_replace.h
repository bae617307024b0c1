// Replacing a file whole: the new bytes go to a fresh file beside the target, which is then
// renamed over it, so the target holds either its old content or all of the new.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zentor {

enum class ReplaceOutcome {
  Written,     // path now holds bytes
  NotCreated,  // no file could be created beside path; nothing changed
  Failed,      // writing or renaming failed; path and its folder are as they were
};

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::Written;
  int osError = 0;  // the system's error number when not Written
};

// Writes bytes to a new file in path's folder, flushes it to disk and renames it over path.
// An existing file keeps its permission bits. No temporary file is left behind.
ReplaceResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace zentor
