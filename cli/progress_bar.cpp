#include "cli/progress_bar.h"

#include <algorithm>

namespace zentorctl {

std::string ProgressBarLine(std::int64_t range, std::int64_t position, int width) {
  if (range <= 0 || width <= 0) return {};
  const std::int64_t done = std::clamp<std::int64_t>(position, 0, range);
  // In floating point: range and position may be large enough for done * 100 to overflow.
  const double fraction = static_cast<double>(done) / static_cast<double>(range);
  // Whole steps only, so the bar shows 100 % and a full bar only when everything is done.
  int percent = static_cast<int>(fraction * 100.0);
  int filled = static_cast<int>(fraction * width);
  if (done < range) {
    percent = std::min(percent, 99);
    filled = std::min(filled, width - 1);
  }
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(width - filled), '-');
  line += "] ";
  const std::string number = std::to_string(percent);
  line.append(3 - std::min<std::size_t>(3, number.size()), ' ');
  line += number + "% " + std::to_string(done) + "/" + std::to_string(range);
  return line;
}

}  // namespace zentorctl
