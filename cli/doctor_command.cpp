// zentorctl doctor: why the device's port can or cannot be used, and the command or file
// that fixes each problem. The facts come from the platform layer; this file judges them.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/doctor_network.h"
#include "cli/terminal_text.h"
#include "platform/port_doctor.h"

namespace zentorctl {
namespace {

using Json = nlohmann::ordered_json;
using zentor::DoctorFacts;
using zentor::PortFacts;

constexpr const char* kRuleFile = "/etc/udev/rules.d/70-zentor.rules";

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
         "again)";
}

bool Usable(const PortFacts& port) {
  return port.exists && port.permitted && !port.busy && port.holders.empty() &&
         port.openError.empty();
}

std::vector<Problem> Judge(const DoctorFacts& facts, const PortFacts& port) {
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
  for (const auto& holder : port.holders) {
    const std::string name = holder.program.empty() ? "a program" : holder.program;
    problems.push_back({"held",
                        "held by process " + std::to_string(holder.pid) + " (" + name + ")",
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

Json PortJson(const PortFacts& port, const std::vector<Problem>& problems) {
  Json holders = Json::array();
  for (const auto& holder : port.holders) {
    holders.push_back({{"pid", holder.pid}, {"program", holder.program}});
  }
  Json list = Json::array();
  for (const auto& problem : problems) {
    list.push_back({{"problem", problem.kind}, {"text", problem.text}, {"fix", problem.fix}});
  }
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
              {"usable", Usable(port)},
              {"holders", holders},
              {"udevKnown", port.udevKnown},
              {"mmIgnore", port.mmIgnore},
              {"problems", list}};
}

// Every line below carries text from outside (the USB product string, process, user and
// group names, paths from the environment): each is escaped as zentorctl escapes such text
// everywhere, so no escape sequence in them reaches the terminal.
void PrintLine(const std::string& line) { std::cout << TerminalText(line) << '\n'; }

void PrintPort(const PortFacts& port, const std::vector<Problem>& problems) {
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
  PrintLine(std::string("  can be used: ") + (Usable(port) ? "yes" : "no"));
  for (const auto& problem : problems) {
    PrintLine("  problem: " + problem.text);
    PrintLine("    fix: " + problem.fix);
  }
}

}  // namespace

int RunDoctor(const Options& options) {
  const DoctorFacts facts = zentor::ExaminePorts();
  if (!facts.available) {
    throw CliError(kExitNoDevice, "doctor: the port checks are not available on this system");
  }
  bool anyUsable = false;
  Json ports = Json::array();
  if (!options.json) {
    PrintLine("user: " + facts.user);
    PrintLine(std::string("ModemManager: ") +
              (facts.modemManagerRunning ? "running" : "not running"));
    for (const std::string& line : facts.unreadable) PrintLine("not read: " + line);
  }
  for (const PortFacts& port : facts.ports) {
    const auto problems = Judge(facts, port);
    if (port.listed && Usable(port)) anyUsable = true;
    if (options.json) {
      ports.push_back(PortJson(port, problems));
    } else {
      PrintPort(port, problems);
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
    std::cout << Json{{"user", facts.user},
                      {"modemManagerRunning", facts.modemManagerRunning},
                      {"usable", anyUsable},
                      {"ports", ports},
                      {"unreadable", facts.unreadable}}
                     .dump(2, ' ', false, Json::error_handler_t::replace)
              << '\n';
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
