#include "cli/many_devices.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "cli/cli_error.h"
#include "cli/device_runner.h"
#include "cli/file_io.h"
#include "cli/record_json.h"
#include "cli/terminal_report.h"
#include "cli/terminal_text.h"
#include "config/config_record.h"
#include "platform/environment.h"
#include "platform/port_list.h"
#include "progress/log_retrieval.h"

namespace zentorctl {
namespace {

std::string ReasonText(const DeviceResult& run) {
  if (!run.reason.empty()) return run.reason;
  return run.facts.failure.empty() ? "failed" : run.facts.failure;
}

std::string ResultText(const DeviceResult& run) {
  if (run.code == kExitOk) return "ok";
  std::string reason = ReasonText(run);
  // The first line of the reason: the table keeps one row per device.
  reason = reason.substr(0, reason.find('\n'));
  return "exit " + std::to_string(run.code) + ": " + reason;
}

std::string PortText(const DeviceResult& run) {
  return run.port.empty() && run.facts.found ? run.facts.port : run.port;
}

std::string ModelText(const DeviceResult& run) {
  return run.facts.found ? LayoutName(LayoutForModel(run.facts.identity.modelCode)) : "-";
}
std::string FirmwareText(const DeviceResult& run) {
  return run.facts.found ? std::to_string(run.facts.identity.firmwareVersion) : "-";
}

void PrintSummary(const std::vector<DeviceResult>& runs) {
  std::size_t width = 4;
  for (const auto& run : runs) width = std::max(width, PortText(run).size());
  std::ostringstream table;
  table << std::left << std::setw(static_cast<int>(width)) << "PORT" << "  " << std::setw(8)
        << "MODEL" << "  " << std::setw(8) << "FIRMWARE" << "  RESULT\n";
  for (const auto& run : runs) {
    table << std::setw(static_cast<int>(width)) << PortText(run) << "  " << std::setw(8)
          << ModelText(run) << "  " << std::setw(8) << FirmwareText(run) << "  "
          << ResultText(run) << '\n';
  }
  std::cout << table.str();
}

// One device's object in the --json array: who the device is, how the work ended, then the
// command's own typed fields.
Json DeviceJson(const DeviceResult& run) {
  Json item = Json::object();
  item["schema"] = kJsonSchema;
  item["port"] = PortText(run);
  const bool found = run.facts.found;
  item["model"] = found ? Json(ModelText(run)) : Json();
  item["modelCode"] = found ? Json(run.facts.identity.modelCode) : Json();
  item["firmwareVersion"] = found ? Json(run.facts.identity.firmwareVersion) : Json();
  item["hardwareVersion"] = found ? Json(run.facts.identity.hwVersion) : Json();
  item["result"] = run.code == kExitOk ? "ok" : "failed";
  item["exitCode"] = run.code;
  item["reason"] = run.code == kExitOk ? Json() : Json(ReasonText(run));
  for (const auto& [key, value] : run.result.items()) item[key] = value;
  return item;
}

void PrintJsonArray(const std::vector<DeviceResult>& runs) {
  Json array = Json::array();
  for (const auto& r : runs) array.push_back(DeviceJson(r));
  std::cout << array.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

std::vector<std::string> PortsAsked(const Options& options) {
  std::vector<std::string> ports;
  if (options.allPorts) {
    for (const auto& entry : zentor::ListCandidatePorts()) ports.push_back(entry.portName);
  } else {
    ports = options.ports;
  }
  std::vector<std::string> unique;
  for (const auto& port : ports) {
    if (std::find(unique.begin(), unique.end(), port) == unique.end()) unique.push_back(port);
  }
  return unique;
}

// The device commands that save into an output file, -o or their default one.
bool WritesOutput(const std::string& command) { return command == "read" || command == "logs"; }

// Refuses, before any device is asked anything, an output name that two of the ports
// would share: with no {port} in it every device would write one file (the last one's
// record left, or logs mixed piece by piece), and {mac} alone is no different name, since
// a QV360XR's is its reference (several units may share one) and units fresh from the
// factory may share a MAC address.
void RequireOutputPerDevice(const std::string& pattern, const std::vector<std::string>& ports) {
  if (ports.size() < 2) return;
  if (pattern.find("{port}") == std::string::npos) {
    const bool hasMac = pattern.find("{mac}") != std::string::npos;
    throw CliError(kExitBadInput,
                   "-o " + TerminalText(pattern) + ": the devices on " +
                       std::to_string(ports.size()) + " ports would " + (hasMac ? "share it when their {mac} is the same "
                                                     "(a QV360XR's is its reference, which "
                                                     "several units may share)"
                                                   : "write into this one file") +
                       "; put {port} in the name, as in -o 'backup-{port}.qvc'");
  }
  std::map<std::string, std::string> byName;  // filled-in name -> the first port with it
  for (const auto& port : ports) {
    const std::string name =
        std::filesystem::path(FillPlaceholders(pattern, port, "mac")).lexically_normal().string();
    const auto [it, added] = byName.emplace(name, port);
    if (!added) {
      throw CliError(kExitBadInput, "-o " + TerminalText(pattern) + ": ports " +
                                        TerminalText(it->second) + " and " + TerminalText(port) +
                                        " give the same file name; name them so that they "
                                        "differ after /dev/ is left out and '/' made '_'");
    }
  }
}

// The device commands whose --json is added here (read and write add their own).
bool AddsItsJsonHere(const std::string& command) {
  return command == "identify" || command == "firmware" || command == "logs" ||
         command == "restore";
}

}  // namespace

void AddDevicePortOptions(CLI::App& sub, Options& o) {
  sub.add_option("--port", o.ports,
                 "Use this port instead of searching for the device; more than once: each "
                 "port's device on a thread of its own");
  sub.add_flag("--all", o.allPorts, "Every candidate port that answers as a device, at once");
  if (AddsItsJsonHere(sub.get_name())) {
    sub.add_flag("--json", o.json, "Print one JSON array with each device's result");
  }
}

int RunOnDevices(const std::string& command, CommandRun run, const Options& options) {
  const bool many = options.allPorts || options.ports.size() > 1;
  if (!many) {
    Options single = options;
    if (!options.ports.empty()) single.port = options.ports.front();
    if (!options.json) {
      TerminalDevice terminal(false, SaysFor(options));
      return run(single, terminal.Output());
    }
    // --json: one device's result is an array of one, as several devices' are.
    TerminalDevice terminal(true, SaysFor(options));
    const DeviceResult result = RunDeviceWork(
        single.port, terminal.Output(), [&](DeviceOutput& io) { return run(single, io); });
    PrintJsonArray({result});
    return result.code;
  }
  std::vector<std::string> ports = PortsAsked(options);
  if (ports.empty()) {
    throw CliError(kExitNoDevice,
                   "no candidate port (plug the devices in, or name them with --port or "
                   "ZENTOR_SERIAL_PORTS)");
  }
  Options perDevice = options;
  if (WritesOutput(command)) {
    // Several devices' logs go to one dated file each on the desktop, told apart by port.
    if (command == "logs" && perDevice.output.empty() && ports.size() > 1) {
      const StartupEnvironment env =
          SettleEnvironment(RequireWorkingFolder(), ProcessEnvironment());
      std::string path = LogFilePath(env.DesktopFolder, std::time(nullptr));
      perDevice.output = path.insert(path.size() - 4, "_{port}");
    }
    if (!perDevice.output.empty()) RequireOutputPerDevice(perDevice.output, ports);
  }

  // Each device's work on a thread of its own, with its own lines on one board.
  DeviceBoard board(std::cerr, isatty(STDERR_FILENO) == 1);
  DeviceRunner runner(board, options.json, SaysFor(options));
  for (const std::string& port : ports) {
    Options one = perDevice;
    one.port = port;
    one.ports.clear();
    one.allPorts = false;
    runner.Start(port, [run, one](DeviceOutput& io) { return run(one, io); });
  }
  std::vector<DeviceResult> runs = runner.JoinAll();

  // With --all, a port that did not answer as a device is not one of the devices.
  if (options.allPorts) {
    std::erase_if(runs, [](const DeviceResult& r) { return !r.facts.found && r.code == kExitNoDevice; });
    if (runs.empty()) throw CliError(kExitNoDevice, "no device found on any candidate port");
  }
  int code = kExitOk;
  for (const auto& r : runs) code = std::max(code, r.code);
  if (options.json) {
    PrintJsonArray(runs);
  } else {
    PrintSummary(runs);
  }
  std::cout.flush();
  return code;
}

std::string FillPlaceholders(const std::string& pattern, const std::string& port,
                             const std::string& mac) {
  std::string portName = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
  if (!portName.empty() && portName.front() == '/') portName.erase(0, 1);
  std::replace(portName.begin(), portName.end(), '/', '_');
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 6, "{port}") == 0) {
      out += portName;
      i += 6;
    } else if (pattern.compare(i, 5, "{mac}") == 0) {
      out += mac;
      i += 5;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace zentorctl
