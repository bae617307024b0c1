// The transaction: frame a command, write it, read exactly one reply frame and check it.
#include "link/xmit.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kStartByte = 0x02;
// The header bits that say how the payload length is carried.
constexpr std::uint8_t kLenTwoBytes = 0x08;
constexpr std::uint8_t kLenOneByte = 0x04;
constexpr std::uint8_t kLenInHeader = 0x03;
// Replies carry a class of 0xE0 or above; anything lower after a start byte is not ours.
constexpr std::uint8_t kLowestReplyHeader = 0xE0;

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
// Bytes taken per read call; the reader still judges them one by one.
constexpr std::size_t kReadChunk = 64;

// Time left until deadline, rounded up so that a read never gives up early.
milliseconds Remaining(Clock::time_point deadline) {
  return std::chrono::ceil<milliseconds>(deadline - Clock::now());
}

// The reply reader: fed one byte at a time, it decodes one frame into the reply buffer,
// class and length it is given. Escaping works on the raw bytes: 02 02 is a data byte 02, 02 followed by any
// other byte starts a new frame whose header is that byte.
class ReplyReader {
 public:
  enum class Outcome { More, Valid, Invalid };

  ReplyReader(std::uint8_t (&data)[CXmit::kRxDataSize], std::uint8_t& cls, std::int32_t& length)
      : m_Data(data), m_Class(cls), m_PublishedLength(length) {}

  Outcome Feed(std::uint8_t b) {
    if (m_bEscape) {
      m_bEscape = false;
      if (b != kStartByte) m_State = RX_HEADER;
    } else if (b == kStartByte) {
      m_bEscape = true;
      return Outcome::More;
    }
    return Handle(b);
  }

 private:
  Outcome Handle(std::uint8_t b) {
    m_Sum ^= b;
    switch (m_State) {
      case RX_IDLE:
        return Outcome::More;
      case RX_HEADER:
        return Header(b);
      case RX_LEN_HIGH:
        m_Length += 256 * b;
        m_State = RX_LEN_LOW;
        return Outcome::More;
      case RX_LEN_LOW:
        m_Length += b;
        return LengthKnown();
      case RX_PAYLOAD:
        m_Data[m_Index++] = b;
        if (m_Index == m_Length) m_State = RX_CHECKSUM;
        return Outcome::More;
      case RX_CHECKSUM:
        return m_Sum == 0 ? Outcome::Valid : Outcome::Invalid;
    }
    return Outcome::More;
  }

  Outcome Header(std::uint8_t b) {
    if (b < kLowestReplyHeader) {
      m_State = RX_IDLE;
      return Outcome::More;
    }
    m_Class = b & 0xF0;
    m_PublishedLength = 0;
    m_Length = b & kLenInHeader;
    m_Index = 0;
    m_Sum = b;
    if (b & kLenTwoBytes) {
      m_State = RX_LEN_HIGH;
    } else if (b & kLenOneByte) {
      m_State = RX_LEN_LOW;
    } else {
      return LengthKnown();
    }
    return Outcome::More;
  }

  // The length is published only once it is known to fit the buffer: a declared length that
  // does not ends the frame as invalid before a single payload byte is stored.
  Outcome LengthKnown() {
    if (m_Length > CXmit::kRxDataSize) return Outcome::Invalid;
    m_PublishedLength = static_cast<std::int32_t>(m_Length);
    m_State = m_Length == 0 ? RX_CHECKSUM : RX_PAYLOAD;
    return Outcome::More;
  }

  std::uint8_t (&m_Data)[CXmit::kRxDataSize];
  std::uint8_t& m_Class;
  std::int32_t& m_PublishedLength;
  RxState m_State = RX_IDLE;
  bool m_bEscape = false;
  std::size_t m_Length = 0;
  std::size_t m_Index = 0;
  std::uint8_t m_Sum = 0;
};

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

void CXmit::PutByte(std::uint8_t b) {
  m_TxSum ^= b;
  m_TxBuf[m_nTxLen++] = b;
  if (b == kStartByte) m_TxBuf[m_nTxLen++] = b;
}

// Fills m_TxBuf with the stuffed frame for (cls, payload) in the shortest length form.
void CXmit::BuildFrame(std::uint8_t cls, const std::uint8_t* payload, std::size_t length) {
  m_TxSum = 0;
  m_TxBuf[0] = kStartByte;
  m_nTxLen = 1;
  if (length <= kLenInHeader) {
    PutByte(static_cast<std::uint8_t>(cls | length));
  } else if (length <= 0xFF) {
    PutByte(cls | kLenOneByte);
    PutByte(static_cast<std::uint8_t>(length));
  } else {
    PutByte(cls | kLenTwoBytes);
    PutByte(static_cast<std::uint8_t>(length >> 8));
    PutByte(static_cast<std::uint8_t>(length & 0xFF));
  }
  for (std::size_t i = 0; i < length; ++i) PutByte(payload[i]);
  // The checksum is not folded into itself, but it is stuffed like any other byte.
  const std::uint8_t sum = m_TxSum;
  m_TxBuf[m_nTxLen++] = sum;
  if (sum == kStartByte) m_TxBuf[m_nTxLen++] = sum;
  m_TxSum = 0;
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
  ReplyReader reader(m_RxData, m_RxClass, m_nRxLen);
  std::uint8_t chunk[kReadChunk];
  while (Clock::now() < deadline) {
    const zentor::IoResult r = m_hPort->Read(chunk, sizeof chunk, Remaining(deadline));
    // A failing read would fail again on every pass; waiting out the time-out gains nothing.
    if (r.status != zentor::IoStatus::Ok) return false;
    const std::size_t got = std::min(r.count, sizeof chunk);
    for (std::size_t i = 0; i < got; ++i) {
      const ReplyReader::Outcome outcome = reader.Feed(chunk[i]);
      // Bytes after the checksum are dropped here, as the next flush would drop them.
      if (outcome != ReplyReader::Outcome::More) return outcome == ReplyReader::Outcome::Valid;
    }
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
    BuildFrame(cls, payload, length);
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
