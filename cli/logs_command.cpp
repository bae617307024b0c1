// zentorctl logs: appends the device's two log files to one local file, as the progress
// page's log button does.
#include <ctime>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/connection.h"
#include "cli/file_io.h"
#include "cli/device_output.h"
#include "cli/history.h"
#include "cli/many_devices.h"
#include "cli/stopping.h"
#include "cli/terminal_report.h"
#include "cli/terminal_text.h"
#include "i18n/utf.h"
#include "platform/environment.h"
#include "progress/log_retrieval.h"

namespace zentorctl {
namespace {

// What went wrong with one device file, empty when it was copied whole. An empty file is
// worth saying but is not a failure.
std::string Problem(const DeviceLogFile& log, const FetchResult& r) {
  const std::string name = Utf16ToUtf8(log.name);
  if (r.size < 0) return name + " could not be read";
  if (r.size == 0) return name + " is empty on the device";
  if (!r.complete) {
    return name + " was not read whole (" + std::to_string(r.received) + " of " +
           std::to_string(r.size) + " bytes)";
  }
  return {};
}

}  // namespace

int RunLogs(const Options& options, DeviceOutput& io) {
  const StartupEnvironment env = SettleEnvironment(RequireWorkingFolder(), ProcessEnvironment());
  std::string path =
      options.output.empty() ? LogFilePath(env.DesktopFolder, std::time(nullptr)) : options.output;
  // A FIFO or a device is refused before the device is asked for anything, unless the name
  // waits for the device's port or MAC address.
  const bool named = path.find("{port}") == std::string::npos &&
                     path.find("{mac}") == std::string::npos;
  if (named) RequireAppendableTarget(path);
  // Reading changes nothing on the device: the first request stops before the next block.
  StopScope stop(io.Label(), StopTask::Logs, StopPolicy{});
  Connection connection(options.port, io);
  if (!named) {
    std::string mac;
    if (path.find("{mac}") != std::string::npos) {
      ConfigRecord record;
      connection.ReadRecordBytes(&record);
      mac = HistoryDeviceKey(record, connection.Layout());
    }
    path = FillPlaceholders(path, connection.PortName(), mac);
    RequireAppendableTarget(path);
  }

  ReportScope report(io);
  io.Progress().DescribeTransfers("", "read");
  const DeviceLogsResult logs = FetchDeviceLogs(connection.Session(), path, true, stop.Check());
  std::int64_t received = 0;
  std::string problems;
  for (int i = 0; i < logs.fetched; ++i) {
    const FetchResult& r = logs.files[i];
    if (!r.localOpened) {
      throw CliError(kExitLocalFailure, TerminalText(path) + ": cannot be opened for appending");
    }
    received += r.received;
    if (r.writeFailed) {
      throw CliError(kExitLocalFailure, TerminalText(path) + ": could not be written (" +
                                            std::to_string(received) + " bytes saved)");
    }
    const std::string problem = Problem(kDeviceLogs[i], r);
    if (!problem.empty()) problems += "; " + problem;
  }
  report.Finish();
  const bool deviceFailed = logs.deviceFailed;
  if (logs.stopped) {
    throw CliError(kExitStopped, "stopped: " + std::to_string(received) +
                                     " bytes of logs were appended to " + TerminalText(path) +
                                     " before the stop; the device is not changed");
  }

  io.Out() << (received > 0 || !deviceFailed ? "logs saved into " : "no log saved into ")
            << TerminalText(path) << " (" << received << " bytes appended)" << problems << '\n';
  io.Out().flush();
  if (deviceFailed && !problems.empty()) io.NoteFailure(problems.substr(2));
  return deviceFailed ? kExitDeviceFailed : kExitOk;
}

}  // namespace zentorctl
