/*
 * Formats the console's transfer progress: a text bar with percent and counts, the rate and time
 * left, a closing summary, and numbers with thousands separators. TransferClock keeps the last
 * range and position between calls to Update, so the caller feeds it every progress report and
 * learns when a transfer starts, crosses a tenth and finishes.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace zentorctl {

std::string ProgressBarLine(std::int64_t range, std::int64_t position, int width) {
  // A range or width of zero or less gives an empty line instead of a division by zero.
  if (range <= 0 || width <= 0) return {};
  const std::int64_t done = std::clamp<std::int64_t>(position, 0, range);
  // In floating point: range and position may be large enough for done * 100 to overflow.
  const double fraction = static_cast<double>(done) / static_cast<double>(range);
  // Whole steps only, so the bar shows 100 % and a full bar only when everything is done.
  int percent = static_cast<int>(fraction * 100.0);
  int filled = static_cast<int>(fraction * width);
  // Until the end the bar stays at 99 % at most, with one empty cell: range 1000, position 999 and
  // width 20 give fraction 0.999, percent 99 and 19 filled cells.
  if (done < range) {
    percent = std::min(percent, 99);
    filled = std::min(filled, width - 1);
  }
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(width - filled), '-');
  line += "] ";
  const std::string number = std::to_string(percent);
  // Pads the percent to three columns so that the counts stay aligned.
  line.append(3 - std::min<std::size_t>(3, number.size()), ' ');
  line += number + "% " + std::to_string(done) + "/" + std::to_string(range);
  return line;
}

TransferClock::Step TransferClock::Update(std::int64_t range, std::int64_t position) {
  Step step;
  step.moving = range > 1 && position > 0;
  // After an end, only a position short of the range begins another: a repeated last
  // update is the same transfer.
  if (step.moving && (range != range_ || position < position_ || (done_ && position < range))) {
    started_ = std::chrono::steady_clock::now();
    tenths_ = -1;
    done_ = false;
    step.started = true;
  }
  range_ = range;
  position_ = position;
  if (!step.moving) return step;
  step.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Position 450 of 1000 gives tenth 4. tenths_ is -1 after a start, so the first update reports
  // tenth 0, and later updates report only a higher tenth.
  const int tenths = static_cast<int>(std::min(position, range) * 10 / range);
  if (tenths > tenths_) step.newTenth = tenths_ = tenths;
  // done_ makes finished true once per transfer.
  if (position >= range && !done_) step.finished = done_ = true;
  return step;
}

std::string GroupedNumber(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Commas are inserted from the right, which keeps the earlier offsets valid: 1234567 becomes
  // 1,234,567.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return (n < 0 ? "-" : "") + digits;
}

namespace {

std::string Rate(double bytesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000.0);
  return text;
}

}  // namespace

std::string RateAndTimeLeft(std::int64_t range, std::int64_t done, double seconds) {
  if (seconds < 0.1 || done <= 0) return {};
  const double rate = static_cast<double>(done) / seconds;
  // For example, 500,000 of 1,000,000 bytes in 10 s gives 50.0 kB/s and 0:10 left.
  const auto left = static_cast<std::int64_t>(
      static_cast<double>(std::max<std::int64_t>(0, range - done)) / rate + 0.5);
  char time[32];
  std::snprintf(time, sizeof time, "%lld:%02lld left", static_cast<long long>(left / 60),
                static_cast<long long>(left % 60));
  return " " + Rate(rate) + ", " + time;
}

std::string TransferSummary(const std::string& verb, std::int64_t bytes, double seconds) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", seconds);
  std::string line = verb + " " + GroupedNumber(bytes) + " bytes in " + duration;
  if (seconds > 0) line += ", " + Rate(static_cast<double>(bytes) / seconds);
  return line;
}

}  // namespace zentorctl
