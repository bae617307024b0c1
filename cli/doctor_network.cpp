// zentorctl doctor for the network ports among the candidates: the name resolves, the
// server accepts the connection, the telnet option negotiation answers, and an identify
// round trip works. Each step is tried only when the one before went through.
#include "cli/doctor_network.h"

#include "cli/terminal_text.h"
#include "config/config_record.h"
#include "link/device_session.h"
#include "platform/network_port.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace zentorctl {
namespace {

// True when part occurs anywhere in text; used to sort an open failure by the words of its reason.
bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Gives the checks of one network port name. Each step either passes and is followed by the next,
// or fails and ends the check through finish with one problem and its fix.
NetworkPortCheck Check(const std::string& name) {
  NetworkPortCheck c;
  c.name = name;
  const auto parsed = zentor::ParseNetworkPortName(name);
  Json steps = Json::object();
  // Each step is recorded twice, as a JSON entry keyed by its name and as a printed line such as "
  // server accepts: no (reason)".
  auto step = [&](const char* what, bool ok, const std::string& detail) {
    // The JSON name of a step is its words run together: "name resolves" is nameResolves.
    std::string key;
    for (const char* p = what; *p; ++p) {
      if (*p == ' ') continue;
      // Each step name here is lowercase words, so subtracting 'a' and adding 'A' capitalises each
      // letter that follows a space: "identify works" becomes identifyWorks.
      key += (p != what && p[-1] == ' ') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    steps[key] = {{"ok", ok}, {"detail", detail}};
    c.lines.push_back(std::string("  ") + what + ": " + (ok ? "yes" : "no") +
                      (detail.empty() ? "" : " (" + detail + ")"));
  };
  // kind: a stable name for scripts, as the local ports' problems have.
  auto finish = [&](const char* kind, const std::string& problem, const std::string& fix) {
    if (!problem.empty()) {
      c.lines.push_back("  problem: " + problem);
      c.lines.push_back("    fix: " + fix);
    }
    c.lines.push_back(std::string("  can be used: ") + (c.usable ? "yes" : "no"));
    c.json = {{"path", name}, {"network", true}, {"usable", c.usable}, {"checks", steps},
              {"problems", problem.empty() ? Json::array()
                                           : Json::array({{{"problem", kind}, {"text", problem}, {"fix", fix}}})}};
    return c;
  };
  c.lines.push_back(name);
  // A name that does not parse fails before any step, so its checks object stays empty.
  if (!parsed) {
    return finish("bad-name", "not a network port name",
                  "write it as rfc2217://HOST:PORT or socket://HOST:PORT ([IPV6] in brackets)");
  }
  zentor::OpenResult opened = zentor::OpenSerialPort(name);
  if (!opened.port) {
    const std::string& why = opened.reason;
    // The failure is placed by the text of the open's reason. Anything that does not mention
    // resolving is taken to have got past name resolution.
    if (Contains(why, "unknown host name") || Contains(why, "cannot be resolved")) {
      step("name resolves", false, why);
      return finish("unresolved", "the host name " + parsed->host + " does not resolve",
                    "check the name, or use the server's address");
    }
    step("name resolves", true, "");
    if (Contains(why, "cannot connect")) {
      step("server accepts", false, why);
      return finish("refused", "the server does not accept the connection",
                    "check that the device server runs and serves TCP port " + parsed->service +
                        ", and that no firewall is in between");
    }
    step("server accepts", true, "");
    // Any failure that is neither resolution nor connection is put on the negotiation. A Busy
    // error gets its own kind and fix.
    step("negotiation answers", false, why);
    const bool busy = opened.error == zentor::OpenError::Busy;
    return finish(busy ? "busy" : "negotiation", why, busy
                           ? "close the other client of the device server"
                           : "check the device server's settings for this port (RFC 2217 "
                             "needs a telnet accepter; socket:// a raw one)");
  }
  step("name resolves", true, "");
  step("server accepts", true, "");
  step("negotiation answers", true,
       parsed->scheme == zentor::NetworkScheme::Raw ? "raw TCP: nothing to negotiate"
                                                    : opened.note);
  DeviceSession session;
  // The port already opened for the checks is handed to the session's link, so the identify runs
  // on that same connection rather than through discovery.
  session.Link().AttachPort(std::move(opened.port), name);
  // A firmware version of 0 stands for no answer. The port is closed before the result is judged,
  // so no connection outlives the check.
  const std::uint8_t firmware = session.PollDevice();
  session.Link().ClosePort();
  if (firmware == 0) {
    step("identify works", false, "no answer from a device");
    return finish("no-answer", "the device behind the server does not answer",
                  "check that the device is plugged into the server and powered, and the "
                  "server's line settings (115200 baud, 8N1, no flow control)");
  }
  const auto& id = session.Identity();
  // int{} makes the version print as a number rather than as a character.
  step("identify works", true,
       std::string(LayoutName(LayoutForModel(id.modelCode))) + ", firmware " +
           std::to_string(int{id.firmwareVersion}));
  c.usable = true;
  return finish("", "", "");
}

}  // namespace

std::vector<NetworkPortCheck> CheckNetworkPorts() {
  std::vector<NetworkPortCheck> checks;
  // Only network names among the candidates are checked, in the order the candidate list gives
  // them.
  for (const auto& entry : zentor::ListCandidatePorts()) {
    if (zentor::IsNetworkPortName(entry.portName)) checks.push_back(Check(entry.portName));
  }
  return checks;
}

}  // namespace zentorctl
