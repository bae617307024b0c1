// Device commands on several devices at once: --port given more than once, or --all (every
// candidate port that answers as a device). Each device runs the command on a thread of
// its own with its own connection and output context (device_runner.h); its lines are
// labelled with its port, and a summary table (or, with --json, one array) ends the run.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/device_output.h"

namespace zentorctl {

// A device command: writes only through the output context it is handed.
using CommandRun = int (*)(const Options&, DeviceOutput&);

// --port (repeatable) and --all; for identify, firmware, logs and restore also --json (one
// array of the devices' results).
void AddDevicePortOptions(CLI::App& sub, Options& o);

// Runs the command on each device asked for, or once on the terminal as it is when one port
// or none is named. The commands fill in their output paths' {port} and {mac} once they
// know their device. With several devices, an output name that two of them would share is
// refused (exit 2) before any device is asked anything; logs without -o go to one dated
// file per port.
int RunOnDevices(const std::string& command, CommandRun run, const Options& options);

// "{port}" -> the port with /dev/ left out and the other '/' made '_'; "{mac}" -> mac.
std::string FillPlaceholders(const std::string& pattern, const std::string& port,
                             const std::string& mac);

}  // namespace zentorctl
