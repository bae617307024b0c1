// Where a device workflow may stop early without harm, and how it asks whether to.
#pragma once

#include <cstdint>
#include <functional>

// What stopping at a point leaves behind.
enum class StopStage {
  BeforeChange,  // nothing has been changed on the device yet
  BetweenSteps,  // a step is complete and the next one not begun
  InTransfer,    // between the blocks of a transfer that would be left unfinished
};

struct StopPoint {
  StopStage stage = StopStage::BeforeChange;
  std::int64_t done = 0;   // InTransfer: bytes sent or received so far
  std::int64_t total = 0;  // InTransfer: bytes in the whole transfer
};

// Asked at each point where the work may stop; true: stop there. An empty check never
// stops. Never asked while a command that finishes something (a firmware commit, the end
// of a storage write, a restart) is under way.
using StopCheck = std::function<bool(const StopPoint&)>;

inline bool StopAt(const StopCheck& check, const StopPoint& point) {
  return check && check(point);
}
