// A scripted serial line for tests: answers each complete frame written to it with the next
// scripted reply, records every read and write with its time-out, and can misbehave
// (partial writes, a port that accepts nothing, hang-up, failing calls, endless chatter).
//
// The test keeps a std::shared_ptr<FakeLine>; the link owns the FakePort made from it, so
// the record survives the port being closed. Frames are recognised with a small decoder of
// its own, independent of the link's code, so a fault in the link cannot hide in both.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/device_session.h"
#include "platform/serial_port.h"

namespace zentor::testing {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Builds a frame as the device sends it: start byte, header in the shortest length form,
// payload, XOR checksum, every 0x02 after the start doubled.
inline Bytes DeviceFrame(std::uint8_t cls, const Bytes& payload) {
  Bytes body;
  const std::size_t n = payload.size();
  if (n <= 3) {
    body.push_back(static_cast<std::uint8_t>(cls | n));
  } else if (n <= 0xFF) {
    body = {static_cast<std::uint8_t>(cls | 0x04), static_cast<std::uint8_t>(n)};
  } else {
    body = {static_cast<std::uint8_t>(cls | 0x08), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n & 0xFF)};
  }
  body.insert(body.end(), payload.begin(), payload.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : body) sum ^= b;
  body.push_back(sum);
  Bytes frame{0x02};
  for (std::uint8_t b : body) {
    frame.push_back(b);
    if (b == 0x02) frame.push_back(b);
  }
  return frame;
}
inline Bytes Ack(const Bytes& payload = {}) { return DeviceFrame(0xF0, payload); }
inline Bytes Nak() { return DeviceFrame(0xE0, {}); }
// No reply at all to the frame it is scripted for.
inline Bytes Silence() { return {}; }

// A complete frame the link wrote, decoded.
struct SentFrame {
  Bytes raw;              // as on the wire, start byte to checksum
  std::uint8_t cls = 0;   // header AND 0xF0
  Bytes payload;
  bool checksumOk = false;
  milliseconds timeout{}; // time-out of the write call that completed the frame
};

struct WriteCall {
  Bytes bytes;  // what the fake accepted
  std::size_t asked = 0;
  milliseconds timeout{};
};

struct ReadCall {
  milliseconds timeout{};
  std::size_t count = 0;
  std::size_t framesBefore = 0;  // frames complete when the read was made
};

class FakeLine {
 public:
  // --- script ---
  std::deque<Bytes> replies;  // one per complete frame; once used up, the line stays silent
  std::function<Bytes(const SentFrame&)> responder;  // consulted when replies is empty
  Bytes pending;                                     // readable now (e.g. leftovers)
  std::size_t readLimit = 64;                        // bytes handed out per read call
  std::size_t writeLimit = SIZE_MAX;                 // bytes accepted per write call
  IoStatus shortWriteStatus = IoStatus::Ok;          // status when fewer were accepted
  std::optional<IoStatus> readFault;                 // every read returns this
  std::optional<IoStatus> writeFault;                // every write returns this
  bool hangUpAfterReply = false;  // once a reply is read out, the device is gone
  std::optional<std::uint8_t> babble;  // endless bytes until the next frame completes
  bool honourTimeouts = true;          // a silent read waits its time-out, like a port
  // A device that takes time, answering one command at a time in order: each reply is ready
  // `turnaround` (plus lateBy[n] for the n-th frame, from 0) after its frame came in, or
  // after the reply before it is out, whichever is later. It arrives in pieces of pieceSize
  // bytes, pieceGap apart. All at their defaults, a reply is readable at once.
  milliseconds turnaround{0};
  std::map<std::size_t, milliseconds> lateBy;
  std::size_t pieceSize = SIZE_MAX;
  milliseconds pieceGap{0};

  // --- record ---
  std::vector<WriteCall> writes;
  std::vector<ReadCall> reads;
  std::vector<SentFrame> frames;
  std::size_t babbled = 0;
  bool closed = false;

  // Everything the link wrote, in order.
  Bytes Written() const {
    Bytes all;
    for (const WriteCall& w : writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
  }

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes, milliseconds timeout) {
    reads.push_back({timeout, 0, frames.size()});
    if (readFault) return {*readFault, 0, 5};
    bool waited = false;
    if (Arrive() && pending.empty() && timeout > milliseconds::zero()) {
      // Nothing yet, but more is on its way: wait for it as a port would, within the time-out.
      std::this_thread::sleep_until(std::min(arriving_.front().at, Clock::now() + timeout));
      Arrive();
      waited = true;
    }
    if (!pending.empty()) {
      const std::size_t n = std::min({maxBytes, readLimit, pending.size()});
      std::copy_n(pending.begin(), n, buffer);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
      reads.back().count = n;
      return {IoStatus::Ok, n, 0};
    }
    if (hangUpAfterReply && !frames.empty()) return {IoStatus::HangUp, 0, 0};
    if (babble) {
      const std::size_t n = std::min(maxBytes, readLimit);
      std::fill_n(buffer, n, *babble);
      babbled += n;
      reads.back().count = n;
      return {IoStatus::Ok, n, 0};
    }
    if (honourTimeouts && !waited && timeout > milliseconds::zero())
      std::this_thread::sleep_for(timeout);
    return {IoStatus::Ok, 0, 0};
  }

  IoResult Write(const std::uint8_t* data, std::size_t size, milliseconds timeout) {
    if (writeFault) {
      writes.push_back({{}, size, timeout});
      return {*writeFault, 0, 5};
    }
    const std::size_t n = std::min(size, writeLimit);
    writes.push_back({Bytes(data, data + n), size, timeout});
    inbound_.insert(inbound_.end(), data, data + n);
    while (TakeFrame(timeout)) {
    }
    if (n < size) return {shortWriteStatus, n, 0};
    return {IoStatus::Ok, n, 0};
  }

 private:
  // Decodes one frame from the front of inbound_ when it is complete; queues its reply.
  bool TakeFrame(milliseconds timeout) {
    while (!inbound_.empty() && inbound_.front() != 0x02) inbound_.erase(inbound_.begin());
    std::size_t at = 1;
    Bytes body;
    auto next = [&]() -> std::optional<std::uint8_t> {
      if (at >= inbound_.size()) return std::nullopt;
      const std::uint8_t b = inbound_[at];
      if (b == 0x02) {
        if (at + 1 >= inbound_.size()) return std::nullopt;
        at += 2;
      } else {
        ++at;
      }
      body.push_back(b);
      return b;
    };
    const auto header = next();
    if (!header) return false;
    std::size_t length = *header & 0x03;
    if (*header & 0x08) {
      const auto hi = next();
      const auto lo = next();
      if (!hi || !lo) return false;
      length += 256u * *hi + *lo;
    } else if (*header & 0x04) {
      const auto lo = next();
      if (!lo) return false;
      length += *lo;
    }
    const std::size_t payloadAt = body.size();
    for (std::size_t i = 0; i <= length; ++i) {  // payload, then the checksum
      if (!next()) return false;
    }
    SentFrame frame;
    frame.raw.assign(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(at));
    frame.cls = *header & 0xF0;
    frame.payload.assign(body.begin() + static_cast<std::ptrdiff_t>(payloadAt), body.end() - 1);
    std::uint8_t sum = 0;
    for (std::uint8_t b : body) sum ^= b;
    frame.checksumOk = sum == 0;
    frame.timeout = timeout;
    inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(at));
    frames.push_back(frame);
    babble.reset();
    Bytes reply;
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    } else if (responder) {
      reply = responder(frame);
    }
    Schedule(reply);
    return true;
  }

  // Queues a reply as the device sends it: at once, or when its time comes.
  void Schedule(const Bytes& reply) {
    const std::size_t n = frames.size() - 1;
    const auto late = lateBy.find(n);
    const bool timed = turnaround > milliseconds::zero() || late != lateBy.end() ||
                       pieceSize != SIZE_MAX || !arriving_.empty();
    if (!timed) {
      pending.insert(pending.end(), reply.begin(), reply.end());
      return;
    }
    auto at = std::max(Clock::now(), lastOut_) + turnaround +
              (late != lateBy.end() ? late->second : milliseconds(0));
    for (std::size_t from = 0; from < reply.size(); from += pieceSize) {
      const std::size_t size = std::min(pieceSize, reply.size() - from);
      arriving_.push_back({at, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(from),
                                     reply.begin() + static_cast<std::ptrdiff_t>(from + size))});
      lastOut_ = at;
      at += pieceGap;
    }
  }

  // Moves what has arrived by now into pending; true while more is still to come.
  bool Arrive() {
    while (!arriving_.empty() && arriving_.front().at <= Clock::now()) {
      pending.insert(pending.end(), arriving_.front().bytes.begin(), arriving_.front().bytes.end());
      arriving_.pop_front();
    }
    return !arriving_.empty();
  }

  using Clock = std::chrono::steady_clock;
  struct Piece {
    Clock::time_point at;
    Bytes bytes;
  };
  Bytes inbound_;
  std::deque<Piece> arriving_;
  Clock::time_point lastOut_{};
};

class FakePort : public SerialPort {
 public:
  explicit FakePort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
  ~FakePort() override { line_->closed = true; }
  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes, milliseconds timeout) override {
    return line_->Read(buffer, maxBytes, timeout);
  }
  IoResult Write(const std::uint8_t* data, std::size_t size, milliseconds timeout) override {
    return line_->Write(data, size, timeout);
  }

 private:
  std::shared_ptr<FakeLine> line_;
};

inline std::shared_ptr<FakeLine> NewLine() { return std::make_shared<FakeLine>(); }
// A port on line, as OpenSerialPort would hand it out.
inline std::unique_ptr<SerialPort> PortOn(std::shared_ptr<FakeLine> line) {
  return std::make_unique<FakePort>(std::move(line));
}

// One exchange as the device saw it, with the write flag the link announced for it.
struct Exchange {
  std::uint8_t cls = 0;
  Bytes payload;
  milliseconds timeout{};
  int writing = 0;
  bool operator==(const Exchange&) const = default;
};

inline void PrintTo(const Exchange& e, std::ostream* os) {
  char head[64];
  std::snprintf(head, sizeof head, "{cls %02X, %lld ms, writing %d, %zu bytes:", e.cls,
                static_cast<long long>(e.timeout.count()), e.writing, e.payload.size());
  *os << head;
  const std::size_t shown = std::min<std::size_t>(e.payload.size(), 12);
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(head, sizeof head, " %02X", e.payload[i]);
    *os << head;
  }
  *os << (shown < e.payload.size() ? " ...}" : "}");
}

// The answer of a device with identity to CMD_IDENTIFY.
inline Bytes IdentifyAnswer(const DeviceIdentityBytes& identity) {
  return Ack({0x80, identity.firmwareVersion, identity.modelCode, identity.hwVersion});
}

// Has session identify a device with identity over a line of its own, as discovery learns
// it from the device's answer. The session's link is left without a port.
inline void IdentifyAs(DeviceSession& session, const DeviceIdentityBytes& identity) {
  auto line = NewLine();
  line->replies = {IdentifyAnswer(identity)};
  session.Link().AttachPort(PortOn(line));
  session.PollDevice();
  session.Link().ClosePort();
}

// A device session whose link is wired to one FakeLine, recording the write flag of every
// exchange.
struct WiredLink {
  DeviceSession session;
  CXmit& link = session.Link();
  std::shared_ptr<FakeLine> line = NewLine();
  std::vector<int> writingFlags;

  WiredLink() {
    link.AttachPort(PortOn(line));
    link.SetActivityHook([this](int writing) { writingFlags.push_back(writing); });
  }

  // The session identifies a device with identity (over a line of its own, so that line
  // records nothing of it), then the link is wired to line again.
  void IdentifyAs(const DeviceIdentityBytes& identity) {
    zentor::testing::IdentifyAs(session, identity);
    link.AttachPort(PortOn(line));
    line->closed = false;  // only its port was swapped; the session never closed it
    writingFlags.clear();
  }

  // Frames seen by the device, paired with the flag handed to the activity hook.
  std::vector<Exchange> Exchanges() const {
    std::vector<Exchange> out;
    for (std::size_t i = 0; i < line->frames.size(); ++i) {
      const SentFrame& f = line->frames[i];
      const int writing = i < writingFlags.size() ? writingFlags[i] : -1;
      out.push_back({f.cls, f.payload, f.timeout, writing});
    }
    return out;
  }
};

}  // namespace zentor::testing
