#include "cli/station.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "firmware/firmware.h"
#include "cli/cli_error.h"
#include "cli/connection.h"
#include "cli/default_actions.h"
#include "cli/device_board.h"
#include "cli/device_runner.h"
#include "cli/file_io.h"
#include "cli/history.h"
#include "cli/production_record.h"
#include "cli/record_diff.h"
#include "cli/record_input.h"
#include "cli/stopping.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"
#include "cli/write_chain.h"
#include "config/page_rules.h"
#include "platform/environment.h"
#include "platform/file_path.h"
#include "platform/port_list.h"
#include "provision/provision.h"

namespace zentorctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kScanPeriod = 200ms;
// How long a device restarting after a firmware installation may take to come back.
constexpr auto kRestartTimeout = 60s;
// A first stop request only ends the serving of new devices: the work under way is
// finished, a firmware image included. A second one stops each device's work at its next
// safe point (never during a commit or a restart).
constexpr StopPolicy kStationStops{.beforeChange = 2, .betweenSteps = 2, .inTransfer = 2};

// The configuration to write, checked once before any device is served.
struct StationConfig {
  std::string path;
  std::vector<std::uint8_t> bytes;
  bool json = false;
  Json fields;
};

struct Outcome {
  std::string port;
  std::string restartedOn;  // the port the device came back on, when another one
  bool handedOver = false;  // the port was a restarting device's new one: not a device run
  bool pass = false;
  bool stopped = false;     // a stop request cut the work short
  std::string model = "-";
  std::string before = "-", after = "-";
  std::string mac = "-";
  std::string reason;
  std::string hardwareVersion;  // for the record: empty until the device answered
  std::string recordSha256;     // of the record written, once it was
  std::string packageFile, packageMd5;  // the firmware package installed, if one was
  std::string failedStep;       // the step a failed run ended in
};

// The record's row for a device run that started at startedMs.
AttemptRow RowOf(const Outcome& o, const std::string& configPath, std::int64_t startedMs) {
  AttemptRow row;
  const std::int64_t endedMs = NowUnixMs();
  row.startedAt = IsoTimestamp(startedMs);
  row.endedAt = IsoTimestamp(endedMs);
  row.durationMs = endedMs - startedMs;
  auto known = [](const std::string& text) { return text == "-" ? std::string() : text; };
  row.port = o.port;
  row.model = known(o.model);
  row.device = known(o.mac);
  row.hardwareVersion = o.hardwareVersion;
  row.firmwareBefore = known(o.before);
  row.firmwareAfter = known(o.after);
  row.configFile = zentor::PathToUtf8(zentor::PathFromUtf8(configPath).filename());
  row.recordSha256 = o.recordSha256;
  row.packageFile = o.packageFile;
  row.packageMd5 = o.packageMd5;
  row.failedStep = o.pass ? std::string() : o.failedStep;
  row.result = o.pass ? "PASS" : "FAIL";
  row.reason = o.reason;
  return row;
}

// Devices restarting after a firmware installation, by what tells them apart: the key that
// names them in the history (MAC address, else reference), the model and the firmware
// version they restart with. A restarted device may come back on another port
// (a USB device that re-enumerates under a new name): the run that finds it there hands
// its connection over to the run that waits for it.
class RestartBoard {
 public:
  // One run's wait for its device; several runs may wait for devices with the same key
  // (QV360XRs whose reference is the same), each with a wait of its own.
  struct Arrival {
    std::string key;
    std::unique_ptr<Connection> connection;
    std::string port;
  };
  using Ticket = std::shared_ptr<Arrival>;

  Ticket Await(const std::string& key) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::make_shared<Arrival>(Arrival{key, nullptr, {}}));
    return waiting_.back();
  }
  void Forget(const Ticket& ticket) {
    std::lock_guard lock(mutex_);
    waiting_.remove(ticket);
  }
  bool AnyAwaited() {
    std::lock_guard lock(mutex_);
    return !waiting_.empty();
  }
  // Hands connection (to the device key, found on port) to a run that waits for it;
  // false when none does.
  bool Offer(const std::string& key, std::unique_ptr<Connection>& connection,
             const std::string& port) {
    std::lock_guard lock(mutex_);
    for (const Ticket& waiting : waiting_) {
      if (waiting->key != key || waiting->connection) continue;
      waiting->connection = std::move(connection);
      waiting->port = port;
      ++handedOver_;
      arrived_.notify_all();
      return true;
    }
    return false;
  }
  // How many connections were handed over so far.
  int HandedOver() {
    std::lock_guard lock(mutex_);
    return handedOver_;
  }
  // The connection handed over to ticket within wait, or null; the wait ends with it.
  std::unique_ptr<Connection> Take(const Ticket& ticket, std::chrono::milliseconds wait,
                                   std::string& port) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, wait, [&] { return ticket->connection != nullptr; });
    if (!ticket->connection) return nullptr;
    port = ticket->port;
    waiting_.remove(ticket);
    return std::move(ticket->connection);
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::list<Ticket> waiting_;
  int handedOver_ = 0;
};

// Waits for the device key to answer again after its restart: on its own port, or on a new
// one found by another run. Null when it does not within the time a restart takes.
std::unique_ptr<Connection> Reconnect(RestartBoard& board, const RestartBoard::Ticket& key,
                                      const std::string& port, std::string& newPort,
                                      DeviceOutput& io) {
  const auto deadline = std::chrono::steady_clock::now() + kRestartTimeout;
  if (auto handed = board.Take(key, 500ms, newPort)) return handed;
  for (;;) {
    try {
      auto connection = std::make_unique<Connection>(port, io);
      board.Forget(key);
      return connection;
    } catch (const CliError&) {
      if (StopRequests() >= kStationStops.betweenSteps) {
        board.Forget(key);
        throw CliError(kExitStopped, "stopped while the device restarted after its firmware "
                                     "installation: its configuration was not written");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        board.Forget(key);
        return nullptr;
      }
    }
    if (auto handed = board.Take(key, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          kScanPeriod),
                                 newPort)) {
      return handed;
    }
  }
}

// Serves the device on out.port, its notes and progress on io. With handoverOnly it only
// looks whether the device is one that restarts after its firmware installation, and leaves
// any other alone.
void Serve(Outcome& out, const StationConfig& config, const Options& options,
           const std::string& firmwareFolder, RestartBoard& board, DeviceOutput& io,
           bool handoverOnly) {
  StopScope stop(out.port, firmwareFolder.empty() ? StopTask::Write : StopTask::Firmware,
                 kStationStops);
  out.failedStep = "connect";
  auto connection = std::make_unique<Connection>(out.port, io);
  out.model = LayoutName(connection->Layout());
  out.before = out.after = std::to_string(connection->Identity().firmwareVersion);
  out.hardwareVersion = std::to_string(connection->Identity().hwVersion);
  // What names the device: a device restarting after its firmware installation that comes
  // back here is handed to the run that installed it.
  ConfigRecord found;
  connection->ReadRecordBytes(&found);
  out.mac = HistoryDeviceKey(found, connection->Layout());
  auto restartKey = [&](std::int32_t firmware) {
    return out.mac + "|" + out.model + "|" + std::to_string(firmware);
  };
  if (board.Offer(restartKey(connection->Identity().firmwareVersion), connection, out.port) ||
      handoverOnly) {
    out.handedOver = true;
    return;
  }

  // The device's notes go out as whole lines with its port, above the other devices' lines.
  std::ostream& notes = io.Err();
  ProvisionPlan plan;
  plan.firmware = !firmwareFolder.empty();
  // The firmware's progress is shown on the device's own line while it is installed.
  std::optional<ReportScope> report;
  if (plan.firmware) {
    plan.workflow =
        OptionsFor(
        SettleEnvironment(zentor::PathToUtf8(fs::current_path()), ProcessEnvironment()));
    plan.workflow.FirmwareFolder = firmwareFolder;
    plan.workflow.FirmwareReloadRequested = 0;
    plan.stop = stop.Check();
    report.emplace(io);
  }
  // The firmware passes only when the device, found again after its restart, reports the
  // package's version: on its own port, or handed over by the run that found it elsewhere.
  plan.findAgain = [&](const FirmwareReport& said) -> DeviceSession* {
    report.reset();
    const std::string key = restartKey(said.mainVersion != 0
                                           ? said.mainVersion
                                           : connection->Identity().firmwareVersion);
    const RestartBoard::Ticket ticket = board.Await(key);
    connection.reset();
    std::string newPort;
    connection = Reconnect(board, ticket, out.port, newPort, io);
    if (!connection) return nullptr;
    out.restartedOn = newPort;
    out.after = std::to_string(connection->Identity().firmwareVersion);
    return &connection->Session();
  };
  plan.beforeWrite = [&] {
    out.failedStep = "write";
    report.reset();
    stop.Doing(StopTask::Write);
    if (stop.StopHere(StopStage::BetweenSteps)) {
      throw CliError(kExitStopped, "stopped before the configuration was written: the device "
                                   "has firmware " + out.after + " and its configuration as it was");
    }
    return true;
  };
  WriteRecordOptions& chain = plan.writeOptions;
  chain.compose = [&](const ConfigRecord& held, RecordLayout layout) {
    out.mac = HistoryDeviceKey(held, layout);
    return RecordToWrite(layout, held, config.path, config.bytes,
                         config.json ? &config.fields : nullptr, notes);
  };
  chain.beforeWrite = [&](const WritePlan& plan) {
    out.recordSha256 = Sha256Hex(plan.wire);
    NoteRulesApplied(plan.given, plan.record, notes);
    return true;
  };
  chain.onReadBack = [&](const WriteRecordResult& result) {
    if (result.readBack) out.mac = HistoryDeviceKey(result.stored, result.plan.layout);
  };
  chain.asDefaults = options.asDefault;
  chain.logosFolder = LogosFolderFor(options.logos);
  chain.beforeDefaults = [&](const ConfigRecord& stored) {
    out.failedStep = "defaults";
    if (stop.StopHere(StopStage::BetweenSteps)) {
      throw CliError(kExitStopped, "stopped after the configuration was written and read back: "
                                   "it was not made the device's defaults");
    }
    stop.Doing(StopTask::Defaults);
    WarnWithoutLogo(stored, chain.logosFolder, notes);
    return true;
  };
  out.failedStep = plan.firmware ? "firmware" : "write";
  const ProvisionResult done = Provision(connection->Session(), plan);
  report.reset();
  if (!done.firmware.packagePath.empty()) {
    out.packageFile = zentor::PathToUtf8(zentor::PathFromUtf8(done.firmware.packagePath).filename());
    out.packageMd5 = done.firmware.packageMd5;
  }
  if (const ProvisionStepOutcome* failed = done.Failed()) {
    out.failedStep = ProvisionStepName(failed->step);
    if (done.written && done.written->failed != WriteStep::None) {
      out.failedStep = WriteStepName(done.written->failed);
    }
  }
  if (done.verdict) {
    const FirmwareReport& said = done.firmware;
    const DeviceIdentityBytes* found = done.after ? &*done.after : nullptr;
    if (*done.verdict == FirmwareVerdict::Stopped) {
      if (said.mainVersion == 0) {
        throw CliError(kExitStopped, "stopped before the firmware was installed: the device "
                                     "still runs firmware " + out.before + " (no commit, no "
                                     "restart); its configuration was not written");
      }
      throw CliError(kExitStopped, "stopped before the hardware image was installed: the device "
                                   "restarted with firmware " + out.after + "; its "
                                   "configuration was not written");
    }
    if (!FirmwarePasses(*done.verdict)) {
      // The text may name a package file.
      throw CliError(kExitDeviceFailed,
                     TerminalText(FirmwareVerdictText(*done.verdict, said, found)));
    }
  }
  if (done.written) {
    ThrowUnlessWritten(*done.written, notes);
    if (done.written->defaultsAsked) NoteDefaultsStored(*done.session, notes);
  }
  out.pass = true;
}

// PASS in green and FAIL in red on a terminal, unless NO_COLOR is set to anything.
bool ColourVerdicts() {
  std::string noColour;
  const bool noColourSet = ProcessEnvironment()("NO_COLOR", noColour) && !noColour.empty();
  return isatty(STDOUT_FILENO) == 1 && !noColourSet;
}

// The verdict as one line of JSON (--json): the same facts, typed.
std::string JsonLine(const Outcome& o) {
  auto known = [](const std::string& text) { return text == "-" ? Json() : Json(text); };
  auto version = [](const std::string& text) {
    return text == "-" || text.empty() ? Json() : Json(std::stoi(text));
  };
  const Json line{{"schema", kJsonSchema},
                  {"result", o.pass ? "PASS" : "FAIL"},
                  {"port", o.port},
                  {"model", known(o.model)},
                  {"firmwareBefore", version(o.before)},
                  {"firmwareAfter", version(o.after)},
                  {"device", known(o.mac)},
                  {"restartedOn", o.restartedOn.empty() ? Json() : Json(o.restartedOn)},
                  {"failedStep", o.pass ? Json() : Json(o.failedStep)},
                  {"reason", o.pass ? Json() : Json(o.reason)}};
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string Line(const Outcome& o, bool colour) {
  std::string verdict = o.pass ? "PASS" : "FAIL";
  if (colour) verdict = (o.pass ? "\033[32m" : "\033[31m") + verdict + "\033[0m";
  std::string line = verdict + " " + o.port + " " + o.model +
                     " firmware " + o.before + " -> " + o.after + " mac " + o.mac;
  if (!o.restartedOn.empty()) line += " restarted on " + o.restartedOn;
  if (!o.pass) line += ": " + o.reason;
  return line + "\n";
}

// The candidate ports that are there now.
std::set<std::string> PresentPorts() {
  std::set<std::string> present;
  for (const auto& entry : zentor::ListCandidatePorts()) {
    if (zentor::PortIsPresent(entry)) present.insert(entry.portName);
  }
  return present;
}

}  // namespace

void ConfigureStation(CLI::App& sub, Options& o) {
  sub.add_option("--config", o.input,
                 "The configuration to write: a record file (.qvc, .itc) or JSON fields")
      ->required();
  sub.add_option("--firmware-folder", o.folder,
                 "Install newer firmware from this folder first (default ./firmware/ if there)");
  sub.add_flag("--as-default", o.asDefault, "Then make it each device's defaults");
  sub.add_option("--logos", o.logos, "Folder of the logo pictures (default ./logos/)");
  sub.add_option("--report", o.output, "Append one CSV row per device to this file");
  sub.add_flag("--json", o.json, "Print each device's verdict as one line of JSON");
  ConfigureStationRecord(sub, o);
  // CLI11's own range check would print the largest double in full.
  sub.add_option("--count", o.count, "Stop after this many devices (default: until Ctrl-C)")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            int n = 0;
            return CLI::detail::lexical_cast(text, n) && n >= 1
                       ? std::string()
                       : "a whole number of devices, 1 or more (leave --count out to serve "
                         "devices until Ctrl-C)";
          },
          "POSITIVE", "count"));
}

int RunStation(const Options& options) {
  StationConfig config;
  config.path = options.input;
  config.bytes = ReadInputFile(options.input);
  config.json = IsJsonInput(options.input, config.bytes);
  if (config.json) config.fields = ReadRecordJson(config.bytes, options.input, false);
  if (options.asDefault) CheckLogosFolder(options.logos);
  std::string firmwareFolder;
  if (!options.folder.empty()) {
    firmwareFolder = RequireFolder(options.folder);
  } else {
    std::error_code ec;
    if (fs::is_directory("firmware", ec)) firmwareFolder = "firmware/";
  }
  Recorder recorder(RecorderOptionsFrom(options));
  std::atomic<bool> recordBroken{false};  // a row could not be kept: serve no more devices

  const StopWatch stopWatch(
      "station: no new device is served; the work under way is finished first (Ctrl-C again "
      "stops it at its next safe point)");
  std::cerr << "zentorctl: station waiting for devices (Ctrl-C stops after the work in progress)"
            << std::endl;

  RestartBoard board;  // before the runner: its threads use it
  DeviceBoard lines(std::cerr, isatty(STDERR_FILENO) == 1);
  std::mutex printMutex;
  // Each device's outcome, by its port, while its work runs (a port is served once at a
  // time).
  std::map<std::string, std::shared_ptr<Outcome>> outcomes;
  std::set<std::string> seen;  // present at the last scan, or served and not unplugged since
  std::set<std::string> busy;
  int started = 0, finished = 0, failed = 0, stopped = 0;
  const int count = options.count;
  const bool colour = ColourVerdicts();
  // The running count on a terminal's status line, as verdicts are printed.
  int shownServed = 0, shownFailed = 0;
  auto showCount = [&](bool pass) {
    ++shownServed;
    if (!pass) ++shownFailed;
    std::string status = "station: served " + std::to_string(shownServed) + ", passed " +
                         std::to_string(shownServed - shownFailed) + ", failed " +
                         std::to_string(shownFailed);
    if (const int waiting = recorder.Waiting(); waiting > 0) {
      status += "; " + std::to_string(waiting) + " row(s) wait for the record server";
    }
    lines.SetStatus(status);
  };
  auto tally = [&](const std::vector<DeviceResult>& results) {
    for (const DeviceResult& result : results) {
      const std::shared_ptr<Outcome> outcome = outcomes[result.port];
      outcomes.erase(result.port);
      busy.erase(result.port);
      if (outcome->handedOver) continue;
      ++finished;
      if (!outcome->pass) ++failed;
      if (outcome->stopped) ++stopped;
    }
  };
  // One device's work: served, its row kept, then its verdict printed. A row that cannot be
  // kept stops the station and its verdict is never shown.
  auto serveOne = [&](const std::shared_ptr<Outcome>& outcome, bool handoverOnly,
                      DeviceOutput& io) {
    const std::int64_t startedMs = NowUnixMs();
    try {
      Serve(*outcome, config, options, firmwareFolder, board, io, handoverOnly);
    } catch (const CliError& e) {
      outcome->reason = e.what();
      outcome->stopped = e.code() == kExitStopped;
    } catch (const std::exception& e) {
      outcome->reason = std::string("unexpected error: ") + e.what();
    }
    if (outcome->handedOver) return kExitOk;
    AttemptRow row = RowOf(*outcome, config.path, startedMs);
    if (!KeepAttempt(recorder, row, printMutex)) {
      recordBroken = true;
      return kExitLocalFailure;
    }
    {
      std::lock_guard lock(printMutex);
      lines.PrintAbove(std::cout, options.json ? JsonLine(*outcome) : Line(*outcome, colour));
      showCount(outcome->pass);
    }
    recorder.RunHook(row);
    return outcome->pass ? kExitOk : kExitDeviceFailed;
  };
  DeviceRunner runner(lines, false, SaysFor(options));

  // Ports present when the station starts are served too: they are newly seen by it. Past
  // Ctrl-C or the count, new ports are only looked at for a device restarting elsewhere.
  // A port where a restarted device came back is no device run of its own.
  auto serving = [&] {
    return StopRequests() == 0 && !recordBroken &&
           (count == 0 || started - board.HandedOver() < count);
  };
  // A device whose firmware is being installed may come back on another port after its
  // restart, long after the count was reached or Ctrl-C pressed: new ports are watched for it
  // until every such run has ended.
  auto mayRestartElsewhere = [&] { return !firmwareFolder.empty() && !busy.empty(); };
  while (serving() || board.AnyAwaited() || mayRestartElsewhere()) {
    const std::set<std::string> present = PresentPorts();
    tally(runner.TakeFinished());
    // A port that went away is unplugged: when it comes back it is a new device. A busy
    // port (its device restarting after a firmware installation) is not.
    for (auto it = seen.begin(); it != seen.end();) {
      if (!present.contains(*it) && !busy.contains(*it)) it = seen.erase(it);
      else ++it;
    }
    for (const auto& port : present) {
      if (seen.contains(port)) continue;
      const bool handoverOnly = !serving();
      if (handoverOnly && !board.AnyAwaited()) break;
      seen.insert(port);
      busy.insert(port);
      ++started;
      auto outcome = std::make_shared<Outcome>();
      outcome->port = port;
      outcomes[port] = outcome;
      runner.Start(port, [&serveOne, outcome, handoverOnly](DeviceOutput& io) {
        return serveOne(outcome, handoverOnly, io);
      });
    }
    std::this_thread::sleep_for(kScanPeriod);
  }
  // Ctrl-C or the count: the work in progress is finished first.
  tally(runner.JoinAll());
  recorder.Finish(5);
  std::cerr << "zentorctl: station served " << finished << " device(s), " << failed
            << " failed";
  if (stopped > 0) std::cerr << " (" << stopped << " cut short by a stop request)";
  if (const int waiting = recorder.Waiting(); waiting > 0) {
    std::cerr << "; " << waiting << " row(s) wait for the record server";
  }
  std::cerr << std::endl;
  if (recordBroken) return kExitLocalFailure;
  if (stopped > 0) return kExitStopped;
  return failed == 0 ? kExitOk : kExitDeviceFailed;
}

}  // namespace zentorctl
