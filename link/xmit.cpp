// The transaction: frame a command, write it, read exactly one reply frame and check it.
#include "link/xmit.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Leftovers are drained before each frame, but never for longer than this nor more than
// this many bytes, so a line that never stops talking cannot hold the exchange forever.
constexpr milliseconds kFlushMaxTime{50};
constexpr std::size_t kFlushMaxBytes = 64 * 1024;
// After an exchange without a valid reply the device may still be answering it. Before the
// next frame the line is drained until it has been quiet this long, so that a late answer
// (or the rest of one) is not taken for the next command's; a line that never goes quiet
// is given up on after kLateReplyDrainMax. A quiet gap is far longer than the pause between
// two bytes of one reply, even at the device's 115200 baud under load.
constexpr milliseconds kLateReplyQuiet{100};
constexpr milliseconds kLateReplyDrainMax{1000};
// Bytes taken per read call; a reply is judged after each.
constexpr std::size_t kReadChunk = 64;

// Time left until deadline, rounded up so that a read never gives up early.
milliseconds Remaining(Clock::time_point deadline) {
  return std::chrono::ceil<milliseconds>(deadline - Clock::now());
}

}  // namespace

CXmit::CXmit() : m_ListPorts(zentor::ListCandidatePorts), m_OpenPort(zentor::OpenSerialPort) {}

CXmit::~CXmit() = default;

void CXmit::ClosePort() {
  m_hPort.reset();
  m_PortName.clear();
}

void CXmit::AttachPort(std::unique_ptr<zentor::SerialPort> port, std::string name) {
  m_hPort = std::move(port);
  m_PortName = m_hPort ? std::move(name) : std::string();
}

bool CXmit::WriteFrame(std::chrono::milliseconds timeout) {
  if (!m_hPort) return false;
  const auto deadline = Clock::now() + timeout;
  const std::size_t total = static_cast<std::size_t>(m_nTxLen);
  std::size_t written = 0;
  // The first call gets the whole time-out; a call that continues a partial write gets
  // what is left of it.
  milliseconds left = timeout;
  for (bool first = true; written < total; first = false) {
    if (!first) left = Remaining(deadline);
    if (left <= milliseconds::zero()) return false;
    const zentor::IoResult r = m_hPort->Write(m_TxBuf + written, total - written, left);
    written += std::min(r.count, total - written);
    if (r.status != zentor::IoStatus::Ok) return false;
  }
  return true;
}

bool CXmit::ReadReply(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  m_RxClass = 0;
  m_nRxLen = 0;
  if (!m_hPort) return false;
  m_RxLine.clear();
  std::size_t awaited = 0;  // bytes still to come before the parser can say more
  std::uint8_t chunk[kReadChunk];
  while (Clock::now() < deadline) {
    const zentor::IoResult r = m_hPort->Read(chunk, sizeof chunk, Remaining(deadline));
    // A failing read would fail again on every pass; waiting out the time-out gains nothing.
    if (r.status != zentor::IoStatus::Ok) return false;
    const std::size_t got = std::min(r.count, sizeof chunk);
    if (got == 0) continue;
    m_RxLine.insert(m_RxLine.end(), chunk, chunk + got);
    // A reply arriving a byte at a time is parsed again only once its verdict can be there.
    if (got < awaited) {
      awaited -= got;
      continue;
    }
    ParsedReply parsed = ParseReply(m_RxLine);
    if (parsed.status == ReplyStatus::NeedMore) {
      // Only the frame in progress is kept, so noise on the line cannot pile up.
      m_RxLine.erase(m_RxLine.begin(),
                     m_RxLine.begin() + static_cast<std::ptrdiff_t>(parsed.keepFrom));
      awaited = parsed.needed;
      continue;
    }
    // Bytes after the verdict are dropped here, as the next flush would drop them.
    if (parsed.status == ReplyStatus::Refused) return false;
    m_RxClass = parsed.cls;
    std::copy(parsed.payload.begin(), parsed.payload.end(), m_RxData);
    m_nRxLen = static_cast<std::int32_t>(parsed.payload.size());
    return true;
  }
  return false;
}

namespace {

// Drains what is waiting on the line before a new frame goes out. Zero time-outs: a quiet
// line costs one read. False only when the port hung up.
bool FlushInput(zentor::SerialPort& port) {
  const auto deadline = Clock::now() + kFlushMaxTime;
  std::uint8_t sink[kReadChunk];
  std::size_t drained = 0;
  while (drained < kFlushMaxBytes && Clock::now() < deadline) {
    const zentor::IoResult r = port.Read(sink, sizeof sink, milliseconds::zero());
    if (r.status == zentor::IoStatus::HangUp) return false;
    if (r.status != zentor::IoStatus::Ok || r.count == 0) break;
    drained += r.count;
  }
  return true;
}

// Drains the line until nothing has come for `quiet`, for at most `most`. A read that fails
// ends the drain as a quiet line would. False only when the port hung up.
bool DrainUntilQuiet(zentor::SerialPort& port, milliseconds quiet, milliseconds most) {
  const auto end = Clock::now() + most;
  auto lastHeard = Clock::now();
  std::uint8_t sink[kReadChunk];
  for (;;) {
    const auto now = Clock::now();
    if (now - lastHeard >= quiet || now >= end) return true;
    const milliseconds wait =
        std::min(std::chrono::ceil<milliseconds>(lastHeard + quiet - now), Remaining(end));
    const zentor::IoResult r = port.Read(sink, sizeof sink, wait);
    if (r.status == zentor::IoStatus::HangUp) return false;
    if (r.status != zentor::IoStatus::Ok) return true;
    if (r.count > 0) lastHeard = Clock::now();
  }
}

}  // namespace

void CXmit::RejectReply() {
  m_bLinkFailed = 1;
  m_bReplyOutstanding = true;
  m_OutstandingPort = m_PortName;
}

// Makes sure nothing but the next command's reply can be read: after an exchange whose
// answer may still come, waits for the line to go quiet; otherwise discards what is waiting.
bool CXmit::ClearLine() {
  if (ReplyOutstanding()) {
    m_bReplyOutstanding = false;
    return DrainUntilQuiet(*m_hPort, kLateReplyQuiet, kLateReplyDrainMax);
  }
  return FlushInput(*m_hPort);
}

bool CXmit::SendCommand(std::uint8_t cls, const std::uint8_t* payload, std::size_t length,
                        std::chrono::milliseconds timeout) {
  // A payload that cannot be framed in m_TxBuf is the caller's mistake, not a link failure.
  if (length > kMaxPayload || (length > 0 && payload == nullptr)) {
    m_bWriting = 0;
    return false;
  }
  if (!m_hPort) {
    m_bLinkFailed = 1;
    m_bWriting = 0;
    return false;
  }
  if (m_ActivityHook) m_ActivityHook(m_bWriting);
  m_RxClass = 0;
  m_nRxLen = 0;

  bool valid = false;
  if (ClearLine()) {
    m_nTxLen = static_cast<std::int32_t>(
        EncodeCommandFrame(cls, std::span<const std::uint8_t>(payload, length), m_TxBuf));
    // No retransmission: a frame that could not be written wins no reply worth waiting for.
    valid = WriteFrame(timeout) && ReadReply(timeout);
  }
  if (!valid) RejectReply();
  m_bWriting = 0;
  if (m_RxClass == REPLY_NAK) return false;
  return valid;
}

CXmit::Outcome CXmit::Exchange(std::uint8_t cls, const std::uint8_t* payload, std::size_t length,
                               std::chrono::milliseconds timeout) {
  const bool failedBefore = TakeLinkFailed();
  const bool ok = SendCommand(cls, payload, length, timeout);
  const bool lost = LinkFailed();
  if (failedBefore) RaiseLinkFailed();
  if (ok) return Outcome::Ok;
  return lost ? Outcome::Lost : Outcome::Refused;
}
