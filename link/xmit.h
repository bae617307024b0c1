// CXmit: the serial link. Frames a command, writes it, waits for exactly one reply frame,
// checks it and leaves the reply's payload in m_RxData / m_nRxLen. One process-wide
// instance (g_Xmit) serves the whole program; tests build their own over fake ports.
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

#include "link/protocol.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

// Identity of the connected device, filled from the identify reply.
struct DeviceIdentityBytes {
  std::uint8_t firmwareVersion = 0;  // non-zero: a device answered
  std::uint8_t modelCode = 0;        // 0 = QV740XR, any other value = QV360XR
  std::uint8_t hwVersion = 0;
};
extern DeviceIdentityBytes DeviceIdentity;

// Reader states of ReadReply.
enum RxState { RX_IDLE, RX_HEADER, RX_LEN_HIGH, RX_LEN_LOW, RX_PAYLOAD, RX_CHECKSUM };

// A candidate port that discovery could not open, with the reason (for the user).
struct PortProblem {
  std::string portName;
  zentor::OpenError error = zentor::OpenError::None;
  std::string reason;
};

class CXmit {
 public:
  // Worst case of a stuffed frame: start, header, two length bytes, payload, checksum,
  // every byte after the start doubled.
  static constexpr std::size_t kTxBufSize = 2 * (kMaxPayload + 4) + 1;
  static constexpr std::size_t kRxDataSize = 4096;

  CXmit();
  virtual ~CXmit();
  CXmit(const CXmit&) = delete;
  CXmit& operator=(const CXmit&) = delete;

  std::uint8_t m_RxClass = 0;
  std::uint8_t m_RxData[kRxDataSize] = {};
  std::int32_t m_nRxLen = 0;
  std::int32_t m_bWriting = 0;
  std::int32_t m_nTxLen = 0;
  std::uint8_t m_TxBuf[kTxBufSize] = {};
  std::uint8_t m_TxSum = 0;
  std::unique_ptr<zentor::SerialPort> m_hPort;  // null while no port is open
  std::int32_t m_bLinkFailed = 0;

  // Called before every exchange that finds the port open, with m_bWriting. Empty until
  // the progress page fills it.
  std::function<void(int writing)> m_ActivityHook;

  // Discovery seams: which ports exist and how one is opened. Default to the platform.
  std::function<std::vector<zentor::PortEntry>()> m_ListPorts;
  std::function<zentor::OpenResult(const std::string&)> m_OpenPort;
  // Ports the last FindDevice could not open, with the reasons.
  std::vector<PortProblem> m_OpenProblems;
  // Name of the port that FindDevice kept open (empty when none).
  std::string m_PortName;

  // One exchange: frames (class, payload), writes it, waits up to timeout for one reply.
  // True only for a valid REPLY_ACK. A missing or damaged reply sets m_bLinkFailed; a
  // REPLY_NAK returns false and leaves it. m_bWriting is cleared at the end in every case.
  // A payload larger than kMaxPayload is refused: false, nothing sent, flag unchanged.
  bool SendCommand(std::uint8_t cls, const std::uint8_t* payload, std::size_t length,
                   std::chrono::milliseconds timeout);

  // Walks the candidate ports and keeps the first one whose device identifies itself.
  // Returns its firmwareVersion, or 0 when no port answered.
  std::uint8_t FindDevice();
  // A fresh identify exchange on the open port; firmwareVersion or 0.
  std::uint8_t PollDevice();
  // Closes the port (if any).
  void ClosePort();

  // One command whose payload is head (a sub-command and its arguments) followed by block;
  // writing raises m_bWriting for this exchange. A payload over kMaxPayload is refused as
  // SendCommand refuses it.
  bool SendSubCommand(std::uint8_t cls, std::initializer_list<std::uint8_t> head,
                      std::span<const std::uint8_t> block, std::chrono::milliseconds timeout,
                      bool writing = false);

  // Wrappers, one command each (Part of the command set). All return false (or -1) when
  // the command does not succeed.
  std::int32_t OpenDeviceFileForRead(std::u16string_view name);
  bool OpenDeviceFileForWrite(std::u16string_view name);
  bool StoreEnd();
  bool StoreData(const std::uint8_t* bytes, std::uint16_t length);
  bool RunShellCommand(std::u16string_view commandLine);
  bool SendFirmwareBlock(std::uint32_t offset, const std::uint8_t* bytes, std::uint16_t length);

  // Internal steps of the exchange, public for tests.
  void PutByte(std::uint8_t b);
  bool WriteFrame(std::chrono::milliseconds timeout);
  bool ReadReply(std::chrono::milliseconds timeout);

 private:
  bool m_bHungUp = false;  // the port hung up during this exchange
};

// The process-wide link.
extern CXmit g_Xmit;

// Each UTF-16 code unit's low 8 bits, then a zero byte. Writes at most outSize bytes
// (the text is cut so that the zero always fits); returns the bytes written, zero included.
std::size_t NarrowText(std::u16string_view text, std::uint8_t* out, std::size_t outSize);
