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

TEST(TransferText, NumbersRatesAndTimeLeft) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(409600), "409,600");
  EXPECT_EQ(GroupedNumber(1234567890), "1,234,567,890");
  EXPECT_EQ(TransferSummary("wrote", 409600, 35.9), "wrote 409,600 bytes in 35.9 s, 11.4 kB/s");
  EXPECT_EQ(TransferSummary("read", 100, 0), "read 100 bytes in 0.0 s");  // no rate from no time
  EXPECT_EQ(RateAndTimeLeft(409600, 204800, 18.0), " 11.4 kB/s, 0:18 left");
  EXPECT_EQ(RateAndTimeLeft(409600, 0, 18.0), "");  // nothing moved yet
  EXPECT_EQ(RateAndTimeLeft(409600, 1000, 0.01), "");  // too soon to tell
}

// A transfer starts with its first moving update, reports each tenth once, ends once; a
// position back at the start is a new one, and range 1 at 0 (the bar cleared) is none.
TEST(TransferClock, FollowsTransfersThroughTheirUpdates) {
  TransferClock clock;
  EXPECT_FALSE(clock.Update(1, 0).moving);
  TransferClock::Step step = clock.Update(100, 4);
  EXPECT_TRUE(step.started);
  EXPECT_EQ(step.newTenth, 0);
  EXPECT_EQ(clock.Update(100, 8).newTenth, -1);
  EXPECT_EQ(clock.Update(100, 35).newTenth, 3);
  step = clock.Update(100, 100);
  EXPECT_EQ(step.newTenth, 10);
  EXPECT_TRUE(step.finished);
  EXPECT_FALSE(clock.Update(100, 100).finished);  // ended once
  step = clock.Update(100, 10);
  EXPECT_TRUE(step.started);  // back at the start: a new transfer
  EXPECT_EQ(step.newTenth, 1);
}

}  // namespace
}  // namespace zentorctl
