// CXmit: the serial link. Frames a command, writes it, waits for exactly one reply frame,
// checks it and keeps the reply's payload for the caller to read. Each device session owns
// one; tests build their own over fake ports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/frames.h"
#include "link/protocol.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

// Identity of a device, filled from its identify reply.
struct DeviceIdentityBytes {
  std::uint8_t firmwareVersion = 0;  // non-zero: a device answered
  std::uint8_t modelCode = 0;        // 0 = QV740XR, any other value = QV360XR
  std::uint8_t hwVersion = 0;
};

// A candidate port that discovery could not open, with the reason (for the user).
struct PortProblem {
  std::string portName;
  zentor::OpenError error = zentor::OpenError::None;
  std::string reason;
};

class CXmit {
 public:
  static constexpr std::size_t kTxBufSize = kMaxCommandFrame;
  static constexpr std::size_t kRxDataSize = kMaxReplyPayload;

  using ActivityHook = std::function<void(int writing)>;
  using PortLister = std::function<std::vector<zentor::PortEntry>()>;
  using PortOpener = std::function<zentor::OpenResult(const std::string&)>;

  CXmit();
  virtual ~CXmit();
  CXmit(const CXmit&) = delete;
  CXmit& operator=(const CXmit&) = delete;

  // One exchange: frames (class, payload), writes it, waits up to timeout for one reply.
  // True only for a valid REPLY_ACK. A missing or damaged reply raises the link-failure
  // flag; a REPLY_NAK returns false and leaves it. The write flag is cleared at the end in
  // every case. A payload larger than kMaxPayload is refused: false, nothing sent, the
  // failure flag unchanged.
  bool SendCommand(std::uint8_t cls, const std::uint8_t* payload, std::size_t length,
                   std::chrono::milliseconds timeout);

  // SendCommand, telling a refusal from a lost link. The failure flag ends as SendCommand
  // leaves it; a failure raised before this exchange is kept and does not count here.
  enum class Outcome { Ok, Refused, Lost };
  Outcome Exchange(std::uint8_t cls, const std::uint8_t* payload, std::size_t length,
                   std::chrono::milliseconds timeout);

  // The last reply's payload (valid after a true SendCommand).
  std::span<const std::uint8_t> Reply() const {
    return {m_RxData, static_cast<std::size_t>(m_nRxLen)};
  }

  // The write flag: raised just before an exchange that changes the device, cleared by
  // that exchange whatever its outcome.
  void MarkWriting() { m_bWriting = 1; }
  bool Writing() const { return m_bWriting != 0; }

  // The sticky link-failure flag: raised by every exchange without a valid reply, cleared
  // by a successful discovery and by whoever takes it.
  bool LinkFailed() const { return m_bLinkFailed != 0; }
  bool TakeLinkFailed() {
    const bool failed = m_bLinkFailed != 0;
    m_bLinkFailed = 0;
    return failed;
  }
  void RaiseLinkFailed() { m_bLinkFailed = 1; }

  // The protocol has no sequence numbers: a reply belongs to its command only because the
  // line carried nothing else. A caller whose reply cannot be the answer to its command (a
  // block of the wrong length, say) calls this: the exchange counts as lost, and the line is
  // drained before the next command, as after a time-out, since the true answer may follow.
  void RejectReply();

  // Walks the candidate ports and keeps the first one whose device identifies itself;
  // identity is filled from its answer. Returns its firmwareVersion, or 0 when no port
  // answered.
  std::uint8_t FindDevice(DeviceIdentityBytes& identity);
  // A fresh identify exchange on the open port; identity is refreshed on a good answer.
  // firmwareVersion or 0.
  std::uint8_t PollDevice(DeviceIdentityBytes& identity);
  // Closes the port (if any).
  void ClosePort();
  bool IsOpen() const { return m_hPort != nullptr; }
  // Name of the port that FindDevice kept open (empty when none).
  const std::string& PortName() const { return m_PortName; }
  // Ports the last FindDevice could not open, with the reasons.
  const std::vector<PortProblem>& OpenProblems() const { return m_OpenProblems; }
  // What the user should know about the port FindDevice kept (a network port used without
  // its line settings, say); empty when nothing.
  const std::string& PortNote() const { return m_PortNote; }

  // Uses port as the link's open port (a port opened elsewhere, or a test's fake).
  void AttachPort(std::unique_ptr<zentor::SerialPort> port, std::string name = {});
  // Discovery seams: which ports exist and how one is opened. Default to the platform.
  void SetPortLister(PortLister lister) { m_ListPorts = std::move(lister); }
  void SetPortOpener(PortOpener opener) { m_OpenPort = std::move(opener); }
  // Called before every exchange that finds the port open, with the write flag. Empty
  // until the progress page fills it.
  void SetActivityHook(ActivityHook hook) { m_ActivityHook = std::move(hook); }
  const ActivityHook& GetActivityHook() const { return m_ActivityHook; }

  // One command whose payload is head (a sub-command and its arguments) followed by block;
  // writing raises the write flag for this exchange. A payload over kMaxPayload is refused
  // as SendCommand refuses it.
  bool SendSubCommand(std::uint8_t cls, std::initializer_list<std::uint8_t> head,
                      std::span<const std::uint8_t> block, std::chrono::milliseconds timeout,
                      bool writing = false);

  // Wrappers, one command each. All return false (or -1) when the command does not succeed.
  std::int32_t OpenDeviceFileForRead(std::u16string_view name);
  bool OpenDeviceFileForWrite(std::u16string_view name);
  bool StoreEnd();
  bool StoreData(const std::uint8_t* bytes, std::uint16_t length);
  bool RunShellCommand(std::u16string_view commandLine);
  bool SendFirmwareBlock(std::uint32_t offset, const std::uint8_t* bytes, std::uint16_t length);

 private:
  // True while an answer may still be on its way on this port (an exchange got no valid
  // reply, or its reply was rejected) and the line has not been drained since.
  bool ReplyOutstanding() const { return m_bReplyOutstanding && m_OutstandingPort == m_PortName; }
  // The steps of an exchange: the line cleared of leftovers, the frame in m_TxBuf written,
  // one reply read into m_RxData.
  bool ClearLine();
  bool WriteFrame(std::chrono::milliseconds timeout);
  bool ReadReply(std::chrono::milliseconds timeout);

  std::uint8_t m_RxClass = 0;
  std::uint8_t m_RxData[kRxDataSize] = {};
  std::int32_t m_nRxLen = 0;
  std::int32_t m_bWriting = 0;
  std::int32_t m_nTxLen = 0;
  std::uint8_t m_TxBuf[kTxBufSize] = {};
  // What ReadReply has read and not yet judged: the frame in progress.
  std::vector<std::uint8_t> m_RxLine;
  std::unique_ptr<zentor::SerialPort> m_hPort;  // null while no port is open
  std::int32_t m_bLinkFailed = 0;
  ActivityHook m_ActivityHook;
  PortLister m_ListPorts;
  PortOpener m_OpenPort;
  std::string m_PortNote;
  std::vector<PortProblem> m_OpenProblems;
  std::string m_PortName;
  // A late answer may still come on the port of this name (kept across a close, so that
  // the same device found again is drained first; other ports are not).
  bool m_bReplyOutstanding = false;
  std::string m_OutstandingPort;
};

// Each UTF-16 code unit's low 8 bits, then a zero byte. Writes at most outSize bytes
// (the text is cut so that the zero always fits); returns the bytes written, zero included.
std::size_t NarrowText(std::u16string_view text, std::uint8_t* out, std::size_t outSize);
