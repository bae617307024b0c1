// The progress bar zentorctl draws on a terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "cli/progress_bar.h"

namespace zentorctl {
namespace {

TEST(ProgressBar, ShowsTheShareDoneAndNeverMoreThanThereIs) {
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t range, position;
    const char* line;
  };
  const Case cases[] = {
      {5000, 0, "[----------]   0% 0/5000"},
      {5000, 2048, "[####------]  40% 2048/5000"},
      {5000, 4999, "[#########-]  99% 4999/5000"},  // 100 % only when all is done
      {5000, 5000, "[##########] 100% 5000/5000"},
      {5000, 6000, "[##########] 100% 5000/5000"},  // past the end: drawn full
      {100, -5, "[----------]   0% 0/100"},
      {kHuge, kHuge / 2, "[#####-----]  50% 4611686018427387903/9223372036854775807"},
      {0, 0, ""},  // no range: no bar
      {-1, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.range) + " " + std::to_string(c.position));
    EXPECT_EQ(ProgressBarLine(c.range, c.position, 10), c.line);
  }
}

}  // namespace
}  // namespace zentorctl
