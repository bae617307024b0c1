// Serial ports on the network: a device server (or a small computer) that puts a serial
// line on a TCP port, named rfc2217://HOST:PORT (telnet with the COM-PORT-OPTION, which
// carries the line settings) or socket://HOST:PORT (the bytes as they are). OpenSerialPort
// hands such names here, so the link sees them as any other port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

namespace zentor {

inline constexpr std::string_view kRfc2217Prefix = "rfc2217://";
inline constexpr std::string_view kRawPrefix = "socket://";

enum class NetworkScheme { Rfc2217, Raw };

struct NetworkPortName {
  NetworkScheme scheme = NetworkScheme::Raw;
  std::string host;     // a name, an IPv4 address, or an IPv6 address without its brackets
  std::string service;  // the TCP port, decimal 1 to 65535
};

// Whether name begins with one of the network schemes ("rfc2217://", "socket://"): such a
// name is never a path, well formed or not.
bool IsNetworkPortName(std::string_view name);

// The parts of SCHEME://HOST:PORT; nothing when name is not one (a missing or bad port, an
// empty host, an unclosed bracket, anything after the port).
std::optional<NetworkPortName> ParseNetworkPortName(std::string_view name);

// How long a connection may take before it is given up.
inline constexpr std::chrono::milliseconds kConnectTimeout{3000};

// Opens a network port by its name as a SerialPort: a raw 115200 8N1 line without flow
// control, as OpenSerialPort promises. A connection closed or reset by the server reads as
// a hang-up. Failures name the host and the reason (unknown name, refused, unreachable, no
// answer); a server serving another client is refused with OpenError::Busy when it says so.
OpenResult OpenNetworkPort(const std::string& name);

// ---- The byte stream under a network port (one per system: socket_posix.cpp, socket_win32.cpp).

class StreamSocket {
 public:
  virtual ~StreamSocket() = default;
  // As SerialPort::Read and Write: a closed or reset connection is IoStatus::HangUp.
  virtual IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds timeout) = 0;
  virtual IoResult Write(const std::uint8_t* data, std::size_t size,
                         std::chrono::milliseconds timeout) = 0;
};

struct ConnectResult {
  std::unique_ptr<StreamSocket> socket;  // null when the connection failed
  OpenError error = OpenError::None;
  int osError = 0;
  std::string reason;  // "unknown host name", "connection refused", ... (no host in it)
};

// Resolves host and connects to the first of its addresses that accepts within timeout
// (shared by all addresses), with TCP keep-alive on and Nagle's delay off.
ConnectResult ConnectTcp(const std::string& host, const std::string& service,
                         std::chrono::milliseconds timeout);

// ---- Telnet, as a network port speaks it (exposed for the tests).

namespace telnet {

inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                              kSb = 250, kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;

// COM-PORT-OPTION commands a client sends; the server answers each with the code plus 100.
inline constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3,
                              kSetStopSize = 4, kSetControl = 5, kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

// Data bytes as they go on a telnet connection: every 0xFF doubled.
std::vector<std::uint8_t> Escape(const std::uint8_t* data, std::size_t size);

// How many of the first `size` data bytes the first `escapedCount` bytes of their escaped
// form carry whole (for a write cut short).
std::size_t DataBytesSent(const std::uint8_t* data, std::size_t size, std::size_t escapedCount);

// What a telnet connection carried besides data: an option request or a sub-negotiation.
struct Event {
  std::uint8_t verb = 0;  // kDo, kDont, kWill, kWont, or kSb
  std::uint8_t option = 0;
  std::vector<std::uint8_t> body;  // kSb: the bytes after the option, 0xFF undoubled
};

// Splits received bytes into data and events. A command may be cut anywhere between two
// reads: the decoder keeps its state, so no part of a command is ever taken as data.
class Decoder {
 public:
  // Appends the data bytes of input to data and the completed events to events.
  void Feed(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>* data,
            std::vector<Event>* events);

 private:
  enum class State { Data, Iac, Verb, Sb, SbIac };
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  Event sb_;
  bool sbHasOption_ = false;
};

}  // namespace telnet
}  // namespace zentor
