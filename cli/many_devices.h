// Device commands on several devices at once: --port given more than once, or --all (every
// candidate port that answers as a device). Each device runs the command on a thread of
// its own with its own connection and progress sinks; its output lines are prefixed with
// its port, and a summary table (or, with --json, one array) ends the run.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "link/xmit.h"

namespace zentorctl {

using CommandRun = int (*)(const Options&);

// --port (repeatable) and --all; for identify, firmware, logs and restore also --json (one
// array of the devices' results).
void AddDevicePortOptions(CLI::App& sub, Options& o);

// Runs the command on each device asked for, or once as it always ran when one port or
// none is named. Output paths get their {port} and {mac} placeholders filled in. With
// several devices, an output name that two of them would share is refused (exit 2) before
// any device is asked anything; logs without -o go to one dated file per port.
int RunOnDevices(const std::string& command, CommandRun run, const Options& options);

// Called by a connection once it found its device: the summary's model and firmware.
void NoteConnectedDevice(const DeviceIdentityBytes& identity, const std::string& port);

// Called by a command that fails without throwing: the summary's reason for the device.
void NoteFailureReason(const std::string& reason);

// Whether this thread's output goes through the per-device line prefixes (a progress bar
// redrawn in place would garble them, so none is drawn).
bool OutputIsPerDevice();

// "{port}" -> the port with /dev/ left out and the other '/' made '_'; "{mac}" -> mac.
std::string FillPlaceholders(const std::string& pattern, const std::string& port,
                             const std::string& mac);

}  // namespace zentorctl
