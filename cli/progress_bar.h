// The one-line progress bar zentorctl draws on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace zentorctl {

// "[#####---------------]  25% 1024/4096" with a bar of width characters. A position
// outside 0..range is drawn at the nearer end. Empty for a range of 0 or less (no bar).
std::string ProgressBarLine(std::int64_t range, std::int64_t position, int width);

}  // namespace zentorctl
