// The one-line progress bar zentorctl draws on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zentorctl {

// "[#####---------------]  25% 1024/4096" with a bar of width characters. A position
// outside 0..range is drawn at the nearer end. Empty for a range of 0 or less (no bar).
std::string ProgressBarLine(std::int64_t range, std::int64_t position, int width);

// Follows one transfer after another through their progress updates: when one starts, each
// new tenth of it, its end, and the time it has taken.
class TransferClock {
 public:
  struct Step {
    bool moving = false;    // a transfer is under way (range > 1, position > 0)
    bool started = false;   // this update began a new one
    int newTenth = -1;      // the tenth (0..10) this update reached first, else -1
    bool finished = false;  // this update completed it
    double seconds = 0;     // since it started
  };
  // A position back at the start, another range, or one after a completed transfer begins a
  // new transfer; range 1 at position 0 (how the workflows clear the bar) is no transfer.
  Step Update(std::int64_t range, std::int64_t position);

 private:
  std::int64_t range_ = 0, position_ = 0;
  std::chrono::steady_clock::time_point started_;
  int tenths_ = -1;
  bool done_ = true;
};

// 409600 -> "409,600".
std::string GroupedNumber(std::int64_t n);
// " 11.4 kB/s, 0:23 left" for done of range bytes moved in seconds; empty until a rate can
// be told (less than a tenth of a second, or nothing moved).
std::string RateAndTimeLeft(std::int64_t range, std::int64_t done, double seconds);
// "wrote 409,600 bytes in 35.9 s, 11.4 kB/s".
std::string TransferSummary(const std::string& verb, std::int64_t bytes, double seconds);

}  // namespace zentorctl
