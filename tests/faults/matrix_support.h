// Support of the fault matrix: the time-out of each exchange, and a serial port that knows
// when a reply wait can only end empty, so that a dropped reply or a device that stopped
// reading costs a moment instead of the link's full time-out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "platform/serial_port.h"
#include "sim/sim_device.h"

namespace faultmatrix {

using zentor::sim::Direction;
using zentor::sim::FaultKind;
using zentor::sim::SimDevice;
using zentor::sim::TranscriptEntry;

// The reply time-out the tool gives a command frame (class and sub-command).
inline std::chrono::milliseconds TimeoutOf(const TranscriptEntry& frame) {
  const std::uint8_t sub = frame.payload.empty() ? 0xFF : frame.payload[0];
  switch (frame.frameClass) {
    case CMD_IDENTIFY: return timeouts::kIdentify;
    case CMD_REBOOT: return timeouts::kReboot;
    case CMD_WRITE_CONFIG: return timeouts::kWriteConfig;
    case CMD_READ_CONFIG: return timeouts::kReadConfig;
    case CMD_SHELL: return timeouts::kShell;
    case CMD_LOGO_PREPARE: return timeouts::kLogoPrepare;
    case CMD_FILE:
      if (sub == FILE_OPEN_READ || sub == FILE_OPEN_WRITE) return timeouts::kFileOpen;
      if (sub == FILE_CLOSE) return timeouts::kFileClose;
      if (sub == FILE_READ) return timeouts::kFileRead;
      return timeouts::kFileWrite;
    case CMD_STORE:
      if (sub == STORE_BEGIN) return timeouts::kStoreBegin;
      if (sub == STORE_END) return timeouts::kStoreEnd;
      return timeouts::kStoreData;
    case CMD_FIRMWARE:
      if (sub == FW_BEGIN) return timeouts::kFwBegin;
      if (sub == FW_DATA) return timeouts::kFwData;
      return timeouts::kFwCommit;
    default: return timeouts::kShell;
  }
}

// What the matrix has armed on the simulator, shared with the ports it opens. A dropped
// command or a device that stopped reading will never answer: once the simulator has taken
// every byte the tool sent and the fault has hit, the rest of a reply wait can only end
// empty, and the port ends it at once. The tool's own time-outs are not touched: the port
// answers exactly what the full wait would have brought (nothing), only sooner.
struct Silence {
  SimDevice* sim = nullptr;
  std::atomic<bool> armed{false};
  FaultKind kind = FaultKind::Drop;
  std::size_t at = 0;                    // the faulted exchange, counted from 1 since arming
  std::atomic<std::size_t> written{0};   // bytes the tool wrote since arming

  void Arm(SimDevice* device, FaultKind k, std::size_t exchange) {
    sim = device;
    kind = k;
    at = exchange;
    written = 0;
    armed = true;
  }
  void Disarm() { armed = false; }

  bool NoReplyCanCome() const {
    if (!armed || (kind != FaultKind::Drop && kind != FaultKind::StopReading)) return false;
    const std::vector<TranscriptEntry> t = sim->Transcript();
    std::size_t frames = 0;
    std::size_t rawBytes = 0;
    for (const TranscriptEntry& e : t) {
      if (e.direction != Direction::Received) continue;
      rawBytes += e.raw.size();
      if (e.checksumOk) ++frames;
    }
    if (frames < at) return false;
    // A device that stopped reading never answers again on this port.
    if (kind == FaultKind::StopReading) return true;
    // A dropped command: silent only while it is the last thing the device took and
    // nothing the tool sent after it is still on its way.
    return frames == at && !t.empty() && t.back().direction == Direction::Received &&
           rawBytes == written;
  }
};

// The real serial port (the pty) with the waits cut short as Silence allows.
class SilencePort final : public zentor::SerialPort {
 public:
  SilencePort(std::unique_ptr<zentor::SerialPort> inner, Silence& silence)
      : inner_(std::move(inner)), silence_(silence) {}

  zentor::IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds timeout) override {
    if (timeout <= kSlice) return inner_->Read(buffer, maxBytes, timeout);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      const zentor::IoResult r = inner_->Read(buffer, maxBytes, std::min(left, kSlice));
      if (r.status != zentor::IoStatus::Ok || r.count > 0) return r;
      if (Clock::now() >= deadline) return r;
      // The wait would end empty: the reply reader gives up on a read that does not
      // succeed exactly as on one whose time-out passed.
      if (silence_.NoReplyCanCome()) return {zentor::IoStatus::Failed, 0, 0};
    }
  }

  zentor::IoResult Write(const std::uint8_t* data, std::size_t size,
                         std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      const zentor::IoResult r =
          inner_->Write(data + done, size - done, timeout <= kSlice ? left : std::min(left, kSlice));
      done += r.count;
      silence_.written += r.count;
      if (r.status != zentor::IoStatus::Timeout || Clock::now() >= deadline) {
        return {r.status, done, r.osError};
      }
      // A device that stopped reading frees no room however long the write waits.
      if (silence_.kind == FaultKind::StopReading && silence_.NoReplyCanCome()) {
        return {zentor::IoStatus::Timeout, done, 0};
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSlice{40};
  std::unique_ptr<zentor::SerialPort> inner_;
  Silence& silence_;
};

}  // namespace faultmatrix
