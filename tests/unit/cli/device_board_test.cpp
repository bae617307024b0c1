// Several devices' lines: whole prefixed lines in a pipe, one line per device on a terminal.
#include "cli/device_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zentorctl::DeviceBoard;

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The screen a terminal shows after text: the cursor movements the board uses (up n lines,
// carriage return, erase to the end of the line or of the screen) applied to a grid of lines.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, col = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      int n = 0;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        n = n * 10 + (text[j++] - '0');
      }
      const char op = text[j];
      if (op == 'A') row -= std::min<std::size_t>(row, n == 0 ? 1 : n);
      if (op == 'K') rows[row].resize(std::min(rows[row].size(), col));
      if (op == 'J') {
        rows[row].resize(std::min(rows[row].size(), col));
        rows.resize(row + 1);
      }
      i = j;
      continue;
    }
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      ++row;
      col = 0;
      if (rows.size() <= row) rows.resize(row + 1);
    } else {
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Two devices at once: the lines of one never end up on the other's, steps and results
// carry their port, and a device whose work ended leaves the block.
TEST(DeviceBoard, OneLinePerDeviceOnATerminal) {
  std::ostringstream err, out;
  DeviceBoard board(err, true);
  board.Step("/dev/ttyA", "upgrade to release 2.5");
  board.Step("/dev/ttyB", "upgrade to release 2.5");
  board.Progress("/dev/ttyA", 1000, 580);
  board.Progress("/dev/ttyB", 1000, 100);
  board.Step("/dev/ttyB", "WAIT. DO NOT POWER OFF...");
  std::vector<std::string> screen = Screen(err.str());
  ASSERT_EQ(screen.size(), 2u) << err.str();
  EXPECT_EQ(screen[0].rfind("/dev/ttyA: upgrade to release 2.5 [", 0), 0u) << screen[0];
  EXPECT_NE(screen[0].find("% 580/1000"), std::string::npos) << screen[0];
  EXPECT_EQ(screen[1].rfind("/dev/ttyB: WAIT. DO NOT POWER OFF... [", 0), 0u) << screen[1];

  // A result goes above the block, which is drawn again under it.
  board.PrintAbove(err, "PASS /dev/ttyB QV740XR\n");
  board.Remove("/dev/ttyB");
  board.Step("/dev/ttyA", "Rebooting...");
  screen = Screen(err.str());
  ASSERT_EQ(screen.size(), 2u) << err.str();
  EXPECT_EQ(screen[0], "PASS /dev/ttyB QV740XR");
  EXPECT_EQ(screen[1].rfind("/dev/ttyA: Rebooting...", 0), 0u) << screen[1];

  // The running count is the block's last line, updated in place, under new devices too.
  board.SetStatus("served 1, passed 1, failed 0");
  board.Step("/dev/ttyC", "connecting");
  board.SetStatus("served 2, passed 1, failed 1");
  screen = Screen(err.str());
  ASSERT_EQ(screen.size(), 4u) << err.str();
  EXPECT_EQ(screen[2].rfind("/dev/ttyC: connecting", 0), 0u) << screen[2];
  EXPECT_EQ(screen[3], "served 2, passed 1, failed 1");
}

// In a pipe every line is whole and begins with its port: each step, a line at every tenth
// of a transfer (once, however many blocks fall within it; afresh for a new transfer), the
// line said as the first transfer starts, and each transfer's summary.
TEST(DeviceBoard, WholePrefixedLinesInAPipe) {
  std::ostringstream err;
  DeviceBoard board(err, false);
  board.DescribeTransfers("COM3", "do not power off", "wrote");
  board.Step("COM3", "upgrade to release 2.5");
  for (int position = 0; position <= 100; position += 4) board.Progress("COM3", 100, position);
  board.Progress("COM3", 0, 0);
  board.Step("COM4", "Rebooting...");
  board.Progress("COM3", 50, 50);
  const std::vector<std::string> lines = Split(err.str());
  ASSERT_EQ(lines.size(), 17u) << err.str();
  EXPECT_EQ(lines[0], "COM3: upgrade to release 2.5");
  EXPECT_EQ(lines[1], "COM3: do not power off");  // once, as the first transfer starts
  EXPECT_EQ(lines[2], "COM3: upgrade to release 2.5 0%");  // 4 of 100
  EXPECT_EQ(lines[3], "COM3: upgrade to release 2.5 10%");
  EXPECT_EQ(lines[12], "COM3: upgrade to release 2.5 100%");
  EXPECT_EQ(lines[13].rfind("COM3: wrote 100 bytes in ", 0), 0u) << lines[13];
  EXPECT_EQ(lines[14], "COM4: Rebooting...");
  EXPECT_EQ(lines[15], "COM3: upgrade to release 2.5 100%");
  EXPECT_EQ(lines[16].rfind("COM3: wrote 50 bytes in ", 0), 0u) << lines[16];
  board.SetStatus("served 1, passed 1, failed 0");  // the lines say it already
  EXPECT_EQ(Split(err.str()).size(), 17u) << err.str();
  EXPECT_EQ(err.str().find('\033'), std::string::npos);
}

}  // namespace
