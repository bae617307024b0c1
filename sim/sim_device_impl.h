// The simulator's inner state, shared by the device thread (sim_device.cpp) and the
// inspection calls the tests use (sim_inspect.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_frame.h"
#include "sim/sim_pty.h"
#include "sim/sim_run_queue.h"
#include "sim/sim_state.h"
#include "sim/sim_transcript.h"

namespace zentor::sim {

using Clock = std::chrono::steady_clock;

struct ActiveFault {
  Fault fault;
  int seen = 0;
};

inline constexpr int kBitsPerByte = 10;

struct SimDevice::Impl {
  explicit Impl(SimConfig c) : config(std::move(c)), state(DeviceState::FromConfig(config)) {
    for (const Fault& f : config.faults) faults.push_back({f, 0});
  }

  SimConfig config;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  DeviceState state;
  std::vector<ActiveFault> faults;
  TranscriptLog transcript;
  std::map<std::uint8_t, std::size_t> exchanges;
  std::size_t exchangeTotal = 0;
  std::string ptyPath;
  std::string lastPath;
  int generation = 0;

  // Device thread only.
  Pty pty;
  FrameReader reader;
  bool stoppedReading = false;
  Clock::time_point replugAt;
  // The paced line. rxReadyAt: when the line has carried the last command byte read;
  // txFree: when it has carried the last reply byte.
  Clock::time_point rxReadyAt;
  Clock::time_point txFree;
  // When the input now waiting reached the device side, once a wait has seen it come.
  std::optional<Clock::time_point> inputSince;
  // How much earlier than the line would have it the tool held the whole of the last reply:
  // its pieces are handed over at the start of their line time, and a reply the device
  // thread woke late for is handed over late. The tool's next command is timed from there.
  Clock::duration replyLead{};
  RunQueueClock runQueue;
  Clock::time_point start;
  std::thread thread;
  std::atomic<bool> stop{false};
  int wake[2] = {-1, -1};

  bool OpenPty();
  void Unplug();
  void Run();
  bool WaitUntil(Clock::time_point deadline);
  void NoteInput(Clock::time_point waitStart, std::chrono::nanoseconds queuedBefore);
  bool WriteAll(const Bytes& bytes, Clock::time_point due);
  void ReadInput();
  void HandleFrame(const ReceivedFrame& frame);
  std::optional<Fault> PickFault(std::uint8_t cls);
  void CountExchange(std::uint8_t cls);
  std::chrono::nanoseconds ByteTime() const {
    return std::chrono::nanoseconds(1'000'000'000LL * kBitsPerByte / config.baud);
  }
  std::chrono::microseconds Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  }
};

}  // namespace zentor::sim
