// The one-line progress bar zentorctl draws on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace zentorctl {

// "[#####---------------]  25% 1024/4096" with a bar of width characters. A position
// outside 0..range is drawn at the nearer end. Empty for a range of 0 or less (no bar).
std::string ProgressBarLine(std::int64_t range, std::int64_t position, int width);

// 409600 -> "409,600".
std::string GroupedNumber(std::int64_t n);
// " 11.4 kB/s, 0:23 left" for done of range bytes moved in seconds; empty until a rate can
// be told (less than a tenth of a second, or nothing moved).
std::string RateAndTimeLeft(std::int64_t range, std::int64_t done, double seconds);
// "wrote 409,600 bytes in 35.9 s, 11.4 kB/s".
std::string TransferSummary(const std::string& verb, std::int64_t bytes, double seconds);

}  // namespace zentorctl
