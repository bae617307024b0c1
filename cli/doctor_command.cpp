// zentorctl doctor: why the device's port can or cannot be used, and the command or file
// that fixes each problem. The facts come from the platform layer; this file judges them.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/doctor_network.h"
#include "cli/record_json.h"
#include "cli/terminal_text.h"
#include "config/config_record.h"
#include "link/device_session.h"
#include "platform/port_doctor.h"
#include "platform/port_list.h"

namespace zentorctl {
namespace {

using zentor::DoctorFacts;
using zentor::PortFacts;

constexpr const char* kRuleFile = "/etc/udev/rules.d/70-zentor.rules";
// The packaged example of that rule, with what each part of it does.
constexpr const char* kRuleExample = "/usr/share/doc/zentor/examples/70-zentor.rules";

struct Problem {
  const char* kind;  // a stable name for scripts
  std::string text;  // what is wrong, in plain words
  std::string fix;   // the command or file that mends it
};

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

bool Numeric(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The group a udev rule should give the port: its own when it has a usable one.
std::string RuleGroup(const PortFacts& port) {
  if (port.group.empty() || port.group == "root" || Numeric(port.group)) return "dialout";
  return port.group;
}

// The udev rule for this device's USB ids: group-writable for the group, left alone by
// ModemManager.
std::string UdevRule(const PortFacts& port) {
  return "ACTION==\"add|change\", SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + port.vendorId +
         "\", ATTRS{idProduct}==\"" + port.productId +
         "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", MODE=\"0660\", GROUP=\"" + RuleGroup(port) + "\"";
}

std::string InstallRule(const PortFacts& port) {
  return "echo '" + UdevRule(port) + "' | sudo tee " + kRuleFile +
         " && sudo udevadm control --reload && sudo udevadm trigger  (then plug the device in "
         "again; the rule is explained in " + kRuleExample + ")";
}

// What an identify exchange through a port that other processes also have open told.
struct Answer {
  bool tried = false;
  std::optional<DeviceIdentityBytes> identity;  // set when the device answered
};

// A port another process has open without exclusive access can still serve the tool: it is
// usable when the device answers an identify through it.
bool Usable(const PortFacts& port, const Answer& answer) {
  const bool shared = port.holders.empty() || answer.identity.has_value();
  return port.exists && port.permitted && !port.busy && shared && port.openError.empty();
}

// One identify exchange on the port, as `identify --port` does; tried only where the others
// holding the port are the question (a real node this process could open).
Answer IdentifyThrough(const DoctorFacts& facts, const PortFacts& port) {
  Answer answer;
  // The exchange runs as this process's user: for another user it says something only when
  // this one may open any port.
  const bool canOpen = facts.otherUser ? facts.root : port.permitted;
  if (port.holders.empty() || !facts.realNodes || !port.exists || port.busy ||
      !port.openError.empty() || !canOpen) {
    return answer;
  }
  answer.tried = true;
  DeviceSession session;
  const std::string path = port.path;
  session.Link().SetPortLister([path] { return std::vector<zentor::PortEntry>{{path, path}}; });
  if (session.FindDevice() != 0) answer.identity = session.Identity();
  session.Link().ClosePort();
  return answer;
}

std::string HolderName(const zentor::PortHolder& holder) {
  return "process " + std::to_string(holder.pid) + " (" +
         (holder.program.empty() ? std::string("a program") : holder.program) + ")";
}

std::vector<Problem> Judge(const DoctorFacts& facts, const PortFacts& port,
                           const Answer& answer) {
  std::vector<Problem> problems;
  const bool usb = !port.vendorId.empty();
  if (!port.exists) {
    problems.push_back({"missing", port.path + " does not exist",
                        "plug the device in, or correct the path in ZENTOR_SERIAL_PORTS"});
    return problems;
  }
  if (!port.permitted) {
    const bool groupMayWrite = (port.mode & 0060) == 0060 && port.group != "root";
    if (!groupMayWrite) {
      problems.push_back(
          {"mode", "the port (mode " + Octal(port.mode) + ", group " + port.group +
                       ") lets no group of ordinary users read and write it",
           usb ? InstallRule(port)
               : "sudo chgrp dialout " + port.path + " && sudo chmod 0660 " + port.path});
    } else if (port.inGroupListed && !port.inGroupNow) {
      problems.push_back(
          {"group-not-in-login",
           facts.user + " is in the group " + port.group + " in /etc/group, but not in this login",
           "log out and in again (or, for one shell: newgrp " + port.group + ")"});
    } else if (!port.inGroupNow) {
      problems.push_back({"not-in-group",
                          facts.user + " is not in the group " + port.group +
                              " that may open the port",
                          "sudo usermod -aG " + port.group + " " + facts.user +
                              "  (then log out and in again)"});
    } else {
      problems.push_back({"permission", "the system refuses to open the port for " + facts.user,
                          "ls -l " + port.path + "; getfacl " + port.path});
    }
  }
  // Processes that merely have the port open are in the way only when the device does not
  // answer through it.
  for (const auto& holder : answer.identity ? std::vector<zentor::PortHolder>{} : port.holders) {
    const std::string name = holder.program.empty() ? "a program" : holder.program;
    problems.push_back({"held",
                        "held by " + HolderName(holder) +
                            (answer.tried ? ", and the device does not answer through it" : ""),
                        holder.program == "ModemManager"
                            ? InstallRule(port)
                            : "close " + name + ", or: kill " + std::to_string(holder.pid)});
  }
  if (port.busy && port.holders.empty()) {
    problems.push_back({"held", "another program holds the port locked",
                        "sudo fuser -v " + port.path + "  (shows it; then close it)"});
  }
  if (!port.openError.empty()) {
    problems.push_back({"open-failed", port.openError, "unplug the device and plug it in again"});
  }
  if (usb && facts.modemManagerRunning && !port.mmIgnore) {
    problems.push_back({"modemmanager",
                        "ModemManager is running and the device is not marked "
                        "ID_MM_DEVICE_IGNORE: it probes the port for seconds after every plug-in",
                        InstallRule(port)});
  }
  return problems;
}

// The notes on a port that is usable although others have it open.
std::vector<std::string> Notes(const PortFacts& port, const Answer& answer) {
  std::vector<std::string> notes;
  if (!answer.identity) return notes;
  for (const auto& holder : port.holders) {
    notes.push_back("also open in " + HolderName(holder) +
                    ", without exclusive access: the device answers through the port all the "
                    "same (model " +
                    LayoutName(LayoutForModel(answer.identity->modelCode)) + ", firmware " +
                    std::to_string(answer.identity->firmwareVersion) + ")");
  }
  return notes;
}

Json PortJson(const PortFacts& port, const Answer& answer, const std::vector<Problem>& problems) {
  Json holders = Json::array();
  for (const auto& holder : port.holders) {
    holders.push_back({{"pid", holder.pid}, {"program", holder.program}});
  }
  Json list = Json::array();
  for (const auto& problem : problems) {
    list.push_back({{"problem", problem.kind}, {"text", problem.text}, {"fix", problem.fix}});
  }
  Json notes = Json::array();
  for (const std::string& note : Notes(port, answer)) notes.push_back(note);
  Json identified = nullptr;  // not tried
  if (answer.tried) identified = answer.identity.has_value();
  return Json{{"path", port.path},
              {"listed", port.listed},
              {"exists", port.exists},
              {"driver", port.driver},
              {"vendorId", port.vendorId},
              {"productId", port.productId},
              {"product", port.product},
              {"owner", port.owner},
              {"group", port.group},
              {"mode", Octal(port.mode)},
              {"device", std::to_string(port.major) + ":" + std::to_string(port.minor)},
              {"usable", Usable(port, answer)},
              {"holders", holders},
              {"identified", identified},
              {"udevKnown", port.udevKnown},
              {"mmIgnore", port.mmIgnore},
              {"problems", list},
              {"notes", notes}};
}

// Every line below carries text from outside (the USB product string, process, user and
// group names, paths from the environment): each is escaped as zentorctl escapes such text
// everywhere, so no escape sequence in them reaches the terminal.
void PrintLine(const std::string& line) { std::cout << TerminalText(line) << '\n'; }

void PrintPort(const PortFacts& port, const Answer& answer, const std::vector<Problem>& problems) {
  PrintLine(port.path + (port.listed ? "" : " (not tried by zentor: not a cdc_acm port)"));
  if (!port.driver.empty() || !port.vendorId.empty()) {
    std::string line = "  driver: " + (port.driver.empty() ? std::string("?") : port.driver);
    if (!port.vendorId.empty()) {
      line += ", USB " + port.vendorId + ':' + port.productId;
      if (!port.product.empty()) line += " \"" + port.product + '"';
    }
    PrintLine(line);
  }
  if (port.exists) {
    PrintLine("  owner " + port.owner + ", group " + port.group + ", mode " + Octal(port.mode));
  }
  PrintLine(std::string("  can be used: ") + (Usable(port, answer) ? "yes" : "no"));
  for (const std::string& note : Notes(port, answer)) PrintLine("  note: " + note);
  for (const auto& problem : problems) {
    PrintLine("  problem: " + problem.text);
    PrintLine("    fix: " + problem.fix);
  }
}

// The desktop user a root shell was started from (sudo, pkexec), or empty.
std::string DesktopUser() {
  for (const char* variable : {"SUDO_USER", "DOAS_USER"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0' && std::string(name) != "root") return name;
  }
  return {};
}

// Said when root checks itself: root opens every port, so the check says nothing about
// the user who will run the tool.
std::string RootAdvice() {
  const std::string desktop = DesktopUser();
  return "running as root: root may open every port, so this says nothing about the user who "
         "runs the tool; check that user with: zentorctl doctor --user " +
         (desktop.empty() ? std::string("NAME") : desktop);
}

// Who was checked, and, for root checking root, why that tells little and what to run instead.
std::vector<std::string> UserLines(const DoctorFacts& facts) {
  std::vector<std::string> lines;
  if (facts.otherUser) {
    lines.push_back("user checked: " + facts.user +
                    " (given with --user; its groups as its next login gets them)");
  } else {
    lines.push_back("user checked: " + facts.user + " (the user running zentorctl)");
  }
  if (facts.root && !facts.otherUser) lines.push_back(RootAdvice());
  return lines;
}

}  // namespace

int RunDoctor(const Options& options) {
  const DoctorFacts facts = zentor::ExaminePorts(options.user);
  if (!facts.available) {
    throw CliError(kExitNoDevice, "doctor: the port checks are not available on this system");
  }
  if (!facts.userKnown) {
    throw CliError(kExitBadInput, "doctor: there is no user called " + TerminalText(options.user));
  }
  bool anyUsable = false;
  Json ports = Json::array();
  if (!options.json) {
    for (const std::string& line : UserLines(facts)) PrintLine(line);
    PrintLine(std::string("ModemManager: ") +
              (facts.modemManagerRunning ? "running" : "not running"));
    for (const std::string& line : facts.unreadable) PrintLine("not read: " + line);
  }
  for (const PortFacts& port : facts.ports) {
    const Answer answer = IdentifyThrough(facts, port);
    const auto problems = Judge(facts, port, answer);
    if (port.listed && Usable(port, answer)) anyUsable = true;
    if (options.json) {
      ports.push_back(PortJson(port, answer, problems));
    } else {
      PrintPort(port, answer, problems);
    }
  }
  const std::vector<NetworkPortCheck> network = CheckNetworkPorts();
  for (const NetworkPortCheck& check : network) {
    anyUsable = anyUsable || check.usable;
    if (options.json) ports.push_back(check.json);
    for (const std::string& line : options.json ? std::vector<std::string>{} : check.lines) {
      PrintLine(line);
    }
  }
  if (options.json) {
    // Bytes that are not UTF-8 (a product string can hold any) become U+FFFD instead of
    // ending the command.
    Json doc{{"schema", kJsonSchema},
             {"user", facts.user},
             {"userGiven", facts.otherUser},
             {"runningAsRoot", facts.root}};
    if (facts.root && !facts.otherUser) doc["advice"] = RootAdvice();
    doc["modemManagerRunning"] = facts.modemManagerRunning;
    doc["usable"] = anyUsable;
    doc["ports"] = ports;
    doc["unreadable"] = facts.unreadable;
    std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else if (facts.ports.empty() && network.empty()) {
    std::cout << "no serial port found: plug the device in (the USB serial ports and those "
                 "in ZENTOR_SERIAL_PORTS are examined)\n";
  } else {
    std::cout << (anyUsable ? "a device port can be used\n" : "no device port can be used\n");
  }
  std::cout.flush();
  return anyUsable ? kExitOk : kExitNoDevice;
}

}  // namespace zentorctl
