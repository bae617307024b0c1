// Network ports: the names, telnet's framing, the COM-PORT-OPTION negotiation, and the two
// SerialPort kinds over a StreamSocket (the socket itself is per system).
#include "platform/network_port.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

namespace zentor {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the server may take to answer the option requests, then the line settings.
constexpr milliseconds kNegotiationTimeout{2000};
// ... and how long, in all, a server that has not answered anything yet.
constexpr milliseconds kSilentServerTimeout{5000};
// After connecting to a raw port, how long to watch for a server that says it is busy and
// closes (as a device server does for a second client).
constexpr milliseconds kBusyWatch{150};
// How long a server that says it is busy is asked again, and how often.
constexpr milliseconds kBusyRetryTime{1000};
constexpr milliseconds kBusyRetryPause{100};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

milliseconds Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : milliseconds::zero();
}

// "host port N", with an IPv6 address in brackets, for messages.
std::string Where(const NetworkPortName& name) {
  const bool v6 = name.host.find(':') != std::string::npos;
  return (v6 ? "[" + name.host + "]" : name.host) + " port " + name.service;
}

// What a server said before it closed, as one printable line for a message ("" when it said
// nothing printable).
std::string ServerWords(const std::vector<std::uint8_t>& text) {
  std::string out;
  for (std::uint8_t b : text) {
    if (b == '\r' || b == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (b >= 0x20 && b < 0x7F && out.size() < 120) {
      out += static_cast<char>(b);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? out : " (it said \"" + out + "\")";
}

OpenResult Refuse(OpenError error, int osError, std::string reason) {
  OpenResult r;
  r.error = error;
  r.osError = osError;
  r.reason = std::move(reason);
  return r;
}

// Whether bytes a server sent before closing say that its port is taken.
bool SaysBusy(const std::vector<std::uint8_t>& text) {
  std::string lower(text.begin(), text.end());
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("in use") != std::string::npos || lower.find("busy") != std::string::npos;
}

// socket://: the bytes as they are.
class RawNetworkPort final : public SerialPort {
 public:
  explicit RawNetworkPort(std::unique_ptr<StreamSocket> socket) : socket_(std::move(socket)) {}
  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes, milliseconds timeout) override {
    return socket_->Read(buffer, maxBytes, timeout);
  }
  IoResult Write(const std::uint8_t* data, std::size_t size, milliseconds timeout) override {
    return socket_->Write(data, size, timeout);
  }

 private:
  std::unique_ptr<StreamSocket> socket_;
};

// rfc2217://: telnet in binary mode. Data goes out with 0xFF doubled; what comes in is split
// into data and commands, and the commands are answered or kept for the negotiation.
class TelnetPort final : public SerialPort {
 public:
  explicit TelnetPort(std::unique_ptr<StreamSocket> socket) : socket_(std::move(socket)) {}

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes, milliseconds timeout) override {
    IoResult r;
    if (maxBytes == 0) return r;
    if (TakePending(buffer, maxBytes, &r)) return r;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const IoResult got = Receive(Remaining(deadline));
      if (got.status != IoStatus::Ok) return got;
      if (TakePending(buffer, maxBytes, &r)) return r;
      // Only commands came (or nothing): a quiet line until the deadline.
      if (got.count == 0 || Remaining(deadline).count() == 0) return r;
    }
  }

  IoResult Write(const std::uint8_t* data, std::size_t size, milliseconds timeout) override {
    const std::vector<std::uint8_t> escaped = telnet::Escape(data, size);
    IoResult r = socket_->Write(escaped.data(), escaped.size(), timeout);
    r.count = r.count == escaped.size() ? size : telnet::DataBytesSent(data, size, r.count);
    return r;
  }

  // The negotiation at open. Empty when the port may be used; else why not. note receives
  // what the user should know about a port that works anyway.
  OpenResult Negotiate(const NetworkPortName& name, std::string* note);

 private:
  struct OptionState {
    bool on = false;        // the option is in effect
    bool asked = false;     // we asked and wait for the answer
    bool answered = false;  // the other side answered (or asked) at least once
    bool refused = false;   // we refused it once; a repeated request is not answered again
  };

  // Reads once (waiting at most timeout) and decodes; count is the raw bytes read.
  IoResult Receive(milliseconds timeout) {
    std::uint8_t raw[4096];
    IoResult r = socket_->Read(raw, sizeof raw, timeout);
    if (r.status != IoStatus::Ok || r.count == 0) return r;
    std::vector<telnet::Event> events;
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pendingAt_ = 0;
    }
    decoder_.Feed(raw, r.count, &pending_, &events);
    for (const auto& event : events) Handle(event);
    return r;
  }

  bool TakePending(std::uint8_t* buffer, std::size_t maxBytes, IoResult* r) {
    const std::size_t available = pending_.size() - pendingAt_;
    if (available == 0) return false;
    const std::size_t n = std::min(available, maxBytes);
    std::memcpy(buffer, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    r->status = IoStatus::Ok;
    r->count = n;
    return true;
  }

  void DropPending() {
    pending_.clear();
    pendingAt_ = 0;
  }

  bool Send(std::vector<std::uint8_t> bytes) {
    const IoResult r = socket_->Write(bytes.data(), bytes.size(), milliseconds(1000));
    return r.status == IoStatus::Ok;
  }
  void SendVerb(std::uint8_t verb, std::uint8_t option) {
    Send({telnet::kIac, verb, option});
  }
  static void AddComPort(std::uint8_t command, const std::vector<std::uint8_t>& value,
                         std::vector<std::uint8_t>* out) {
    out->insert(out->end(), {telnet::kIac, telnet::kSb, telnet::kComPort, command});
    const auto escaped = telnet::Escape(value.data(), value.size());
    out->insert(out->end(), escaped.begin(), escaped.end());
    out->insert(out->end(), {telnet::kIac, telnet::kSe});
  }

  // Asks for an option on our side (WILL) or the server's (DO): adds the request to out.
  void Ask(bool ours, std::uint8_t option, std::vector<std::uint8_t>* out) {
    (ours ? us_ : him_)[option].asked = true;
    out->insert(out->end(), {telnet::kIac, ours ? telnet::kWill : telnet::kDo, option});
  }

  static bool WeAccept(bool ours, std::uint8_t option, bool comPortWanted) {
    if (option == telnet::kBinary || option == telnet::kSuppressGoAhead) return true;
    return ours && option == telnet::kComPort && comPortWanted;
  }

  // Answers the server's option requests and notes its answers to ours, so that neither
  // side repeats itself: a request is answered only when it changes the option's state.
  void Handle(const telnet::Event& event) {
    if (event.verb == telnet::kSb) {
      if (event.option == telnet::kComPort && !event.body.empty()) {
        comPortAnswers_[event.body[0]] =
            std::vector<std::uint8_t>(event.body.begin() + 1, event.body.end());
      }
      return;
    }
    const bool ours = event.verb == telnet::kDo || event.verb == telnet::kDont;
    const bool enable = event.verb == telnet::kDo || event.verb == telnet::kWill;
    OptionState& s = (ours ? us_ : him_)[event.option];
    const bool wasAsked = s.asked;
    s.asked = false;
    s.answered = true;
    if (enable) {
      if (s.on) return;
      if (WeAccept(ours, event.option, comPortWanted_)) {
        s.on = true;
        if (!wasAsked) SendVerb(ours ? telnet::kWill : telnet::kDo, event.option);
      } else if (!s.refused) {
        s.refused = true;
        SendVerb(ours ? telnet::kWont : telnet::kDont, event.option);
      }
    } else {
      if (!s.on) return;
      s.on = false;
      if (!wasAsked) SendVerb(ours ? telnet::kWont : telnet::kDont, event.option);
    }
  }

  // Receives until done() holds, the deadline passes or the connection ends.
  template <typename Done>
  IoStatus WaitFor(Clock::time_point deadline, Done done) {
    while (!done()) {
      const milliseconds left = Remaining(deadline);
      if (left.count() == 0) return IoStatus::Timeout;
      const IoResult r = Receive(left);
      if (r.status != IoStatus::Ok) return r.status;
    }
    return IoStatus::Ok;
  }

  std::unique_ptr<StreamSocket> socket_;
  telnet::Decoder decoder_;
  std::vector<std::uint8_t> pending_;
  std::size_t pendingAt_ = 0;
  std::array<OptionState, 256> us_{}, him_{};
  bool comPortWanted_ = true;
  std::map<std::uint8_t, std::vector<std::uint8_t>> comPortAnswers_;
};

std::vector<std::uint8_t> BigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// One line setting the server must confirm: the command, the value sent, and its name.
struct Setting {
  std::uint8_t command;
  std::vector<std::uint8_t> value;
  const char* what;
};

std::string Describe(const Setting& s, const std::vector<std::uint8_t>& value) {
  if (s.command == telnet::kSetBaudRate && value.size() == 4) {
    const std::uint32_t baud = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                               (std::uint32_t{value[2]} << 8) | value[3];
    return std::to_string(baud);
  }
  std::string out;
  for (std::uint8_t b : value) out += (out.empty() ? "" : " ") + std::to_string(b);
  return out.empty() ? "nothing" : out;
}

OpenResult TelnetPort::Negotiate(const NetworkPortName& name, std::string* note) {
  const std::string where = Where(name);
  // The requests go out together, then the line settings together: a server answers each
  // batch at once, however slow its round trip.
  std::vector<std::uint8_t> requests;
  Ask(true, telnet::kBinary, &requests);
  Ask(false, telnet::kBinary, &requests);
  Ask(true, telnet::kComPort, &requests);
  if (!Send(std::move(requests))) {
    return Refuse(OpenError::Other, 0, where + " closed the connection at once");
  }
  const auto start = Clock::now();
  auto allAnswered = [this] {
    return us_[telnet::kBinary].answered && him_[telnet::kBinary].answered &&
           us_[telnet::kComPort].answered;
  };
  IoStatus options = WaitFor(start + kNegotiationTimeout, allAnswered);
  if (options == IoStatus::Timeout && !us_[telnet::kBinary].answered &&
      !him_[telnet::kBinary].answered && !us_[telnet::kComPort].answered) {
    // Not a word yet: a server that serves one client at a time may still be parting from
    // the one before (the connection waits in its queue meanwhile). It is given longer.
    options = WaitFor(start + kSilentServerTimeout, allAnswered);
  }
  if (options == IoStatus::HangUp || options == IoStatus::Failed) {
    const bool busy = SaysBusy(pending_);
    return Refuse(busy ? OpenError::Busy : OpenError::Other, 0,
                  busy ? "busy: " + where + " serves another client" + ServerWords(pending_)
                       : where + " closed the connection during the telnet negotiation" +
                             ServerWords(pending_));
  }
  if ((us_[telnet::kBinary].answered && !us_[telnet::kBinary].on) ||
      (him_[telnet::kBinary].answered && !him_[telnet::kBinary].on)) {
    return Refuse(OpenError::Other, 0, where + " refused telnet binary mode");
  }
  if (!us_[telnet::kComPort].on) {
    comPortWanted_ = false;
    *note = where + (us_[telnet::kComPort].answered ? " refused" : " did not answer") +
            " the COM-PORT-OPTION: used as a raw telnet connection, with the line settings "
            "the server has";
    DropPending();
    return {};
  }

  const std::vector<Setting> settings = {
      {telnet::kSetBaudRate, BigEndian32(115200), "baud rate"},
      {telnet::kSetDataSize, {8}, "data bits"},
      {telnet::kSetParity, {1}, "parity (1: none)"},
      {telnet::kSetStopSize, {1}, "stop bits"},
      {telnet::kSetControl, {1}, "flow control (1: none)"},
  };
  // A server that refuses this client (its port taken) says so right after its answers and
  // closes; what came already is read before more is sent, which the closing end would
  // answer with a reset that throws the words away.
  if (Receive(milliseconds::zero()).status != IoStatus::Ok || SaysBusy(pending_)) {
    const bool busy = SaysBusy(pending_);
    return Refuse(busy ? OpenError::Busy : OpenError::Other, 0,
                  busy ? "busy: " + where + " serves another client" + ServerWords(pending_)
                       : where + " closed the connection after the telnet negotiation" +
                             ServerWords(pending_));
  }
  comPortAnswers_.clear();
  std::vector<std::uint8_t> commands;
  for (const auto& s : settings) AddComPort(s.command, s.value, &commands);
  // Both directions of the server's buffers are emptied, as a local port is flushed at open.
  AddComPort(telnet::kPurgeData, {3}, &commands);
  if (!Send(std::move(commands))) {
    return Refuse(OpenError::Other, 0, where + " closed the connection while setting the line");
  }
  const auto settingsDeadline = Clock::now() + kNegotiationTimeout;
  const IoStatus answered = WaitFor(settingsDeadline, [&] {
    for (const auto& s : settings) {
      if (!comPortAnswers_.contains(s.command + telnet::kServerOffset)) return false;
    }
    return comPortAnswers_.contains(telnet::kPurgeData + telnet::kServerOffset);
  });
  if (answered == IoStatus::HangUp || answered == IoStatus::Failed) {
    const bool busy = SaysBusy(pending_);
    return Refuse(busy ? OpenError::Busy : OpenError::Other, 0,
                  busy ? "busy: " + where + " serves another client" + ServerWords(pending_)
                       : where + " closed the connection while setting the line" +
                             ServerWords(pending_));
  }
  for (const auto& s : settings) {
    const auto it = comPortAnswers_.find(s.command + telnet::kServerOffset);
    if (it == comPortAnswers_.end()) {
      return Refuse(OpenError::Other, 0,
                    where + " did not confirm the line settings (no answer for the " + s.what +
                        " within " + std::to_string(kNegotiationTimeout.count() / 1000) + " s)");
    }
    if (it->second != s.value) {
      return Refuse(OpenError::Other, 0,
                    where + " cannot set the " + s.what + " to " + Describe(s, s.value) +
                        " (it answered " + Describe(s, it->second) + ")");
    }
  }
  // What the device sent before the purge is stale, as after a local port's flush.
  DropPending();
  return {};
}

}  // namespace

bool IsNetworkPortName(std::string_view name) {
  return StartsWith(name, kRfc2217Prefix) || StartsWith(name, kRawPrefix);
}

std::optional<NetworkPortName> ParseNetworkPortName(std::string_view name) {
  NetworkPortName out;
  std::string_view rest;
  if (StartsWith(name, kRfc2217Prefix)) {
    out.scheme = NetworkScheme::Rfc2217;
    rest = name.substr(kRfc2217Prefix.size());
  } else if (StartsWith(name, kRawPrefix)) {
    out.scheme = NetworkScheme::Raw;
    rest = name.substr(kRawPrefix.size());
  } else {
    return std::nullopt;
  }
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    out.host = std::string(rest.substr(1, close - 1));
    if (out.host.find(':') == std::string::npos) return std::nullopt;  // brackets hold IPv6
    rest = rest.substr(close + 1);
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    port = rest.substr(1);
  } else {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    out.host = std::string(rest.substr(0, colon));
    port = rest.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  out.service = std::to_string(value);
  for (char c : out.host) {
    // A host name or address: no blanks, controls, slashes or separators of other parts.
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[' || c == ']') {
      return std::nullopt;
    }
  }
  return out;
}

namespace {
OpenResult OpenNetworkPortOnce(const std::string& text);
}  // namespace

OpenResult OpenNetworkPort(const std::string& text) {
  // A device server parts from a client a moment after it went (ser2net closes the device
  // first) and says it is busy meanwhile: a command run right after another would be
  // refused. Busy is believed once it has lasted this long.
  const auto deadline = Clock::now() + kBusyRetryTime;
  for (;;) {
    OpenResult r = OpenNetworkPortOnce(text);
    if (r.error != OpenError::Busy || Clock::now() + kBusyRetryPause >= deadline) return r;
    std::this_thread::sleep_for(kBusyRetryPause);
  }
}

namespace {

OpenResult OpenNetworkPortOnce(const std::string& text) {
  const auto name = ParseNetworkPortName(text);
  if (!name) {
    return Refuse(OpenError::NotFound, 0,
                  "not a network port name: use rfc2217://HOST:PORT or socket://HOST:PORT "
                  "(an IPv6 address in brackets)");
  }
  const std::string where = Where(*name);
  ConnectResult connected = ConnectTcp(name->host, name->service, kConnectTimeout);
  if (!connected.socket) {
    return Refuse(connected.error, connected.osError,
                  "cannot connect to " + where + ": " + connected.reason);
  }
  OpenResult r;
  if (name->scheme == NetworkScheme::Raw) {
    // A device server that already serves a client says so and closes at once; anything
    // else it sends now is what a local port's flush at open would drop.
    std::uint8_t buffer[512];
    std::vector<std::uint8_t> said;
    const auto deadline = Clock::now() + kBusyWatch;
    for (;;) {
      const IoResult got = connected.socket->Read(buffer, sizeof buffer, Remaining(deadline));
      if (got.status == IoStatus::HangUp || got.status == IoStatus::Failed) {
        const bool busy = SaysBusy(said);
        return Refuse(busy ? OpenError::Busy : OpenError::Other, got.osError,
                      busy ? "busy: " + where + " serves another client" + ServerWords(said)
                           : where + " closed the connection" + ServerWords(said));
      }
      if (got.count == 0) break;
      said.insert(said.end(), buffer, buffer + got.count);
      if (said.size() > 4096) said.erase(said.begin(), said.end() - 4096);
    }
    r.port = std::make_unique<RawNetworkPort>(std::move(connected.socket));
    return r;
  }
  auto port = std::make_unique<TelnetPort>(std::move(connected.socket));
  OpenResult refused = port->Negotiate(*name, &r.note);
  if (refused.error != OpenError::None) return refused;
  r.port = std::move(port);
  return r;
}

}  // namespace

namespace telnet {

std::vector<std::uint8_t> Escape(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size + size / 16 + 4);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
  return out;
}

std::size_t DataBytesSent(const std::uint8_t* data, std::size_t size, std::size_t escapedCount) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    used += data[i] == kIac ? 2 : 1;
    if (used > escapedCount) return i;
  }
  return size;
}

void Decoder::Feed(const std::uint8_t* input, std::size_t size, std::vector<std::uint8_t>* data,
                   std::vector<Event>* events) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = input[i];
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          data->push_back(b);
        }
        break;
      case State::Iac:
        if (b == kIac) {
          data->push_back(b);
          state_ = State::Data;
        } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == kSb) {
          sb_ = Event{kSb, 0, {}};
          sbHasOption_ = false;
          state_ = State::Sb;
        } else {
          state_ = State::Data;  // NOP, GA, a stray SE and the like carry nothing for us
        }
        break;
      case State::Verb:
        events->push_back(Event{verb_, b, {}});
        state_ = State::Data;
        break;
      case State::Sb:
        if (b == kIac) {
          state_ = State::SbIac;
        } else if (!sbHasOption_) {
          sb_.option = b;
          sbHasOption_ = true;
        } else {
          sb_.body.push_back(b);
        }
        break;
      case State::SbIac:
        if (b == kIac) {
          if (sbHasOption_) {
            sb_.body.push_back(b);
          } else {
            sb_.option = b;
            sbHasOption_ = true;
          }
          state_ = State::Sb;
        } else if (b == kSe) {
          if (sbHasOption_) events->push_back(std::move(sb_));
          sb_ = Event{};
          state_ = State::Data;
        } else {
          // A command inside an unfinished sub-negotiation ends it: drop it and take the
          // command as if it stood alone.
          sb_ = Event{};
          state_ = State::Iac;
          --i;
        }
        break;
    }
  }
}

}  // namespace telnet
}  // namespace zentor
