// The subcommands that talk to the device: ports, identify, read, write.
#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/default_actions.h"
#include "cli/connection.h"
#include "cli/file_io.h"
#include "cli/history_commands.h"
#include "cli/device_output.h"
#include "cli/many_devices.h"
#include "cli/output.h"
#include "cli/record_diff.h"
#include "cli/record_input.h"
#include "cli/stopping.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"
#include "cli/write_chain.h"
#include "cli/history.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace zentorctl {

// Opening each candidate port is how its availability is found; the openable ones are counted, and
// the command exits kExitNoDevice when none opens.
int RunPorts(const Options& options) {
  const auto ports = zentor::ListCandidatePorts();
  if (ports.empty()) {
    throw CliError(kExitNoDevice,
                   "no candidate port (plug the device in, or name ports in ZENTOR_SERIAL_PORTS)");
  }
  int openable = 0;
  Json array = Json::array();
  for (const auto& entry : ports) {
    const zentor::OpenResult opened = zentor::OpenSerialPort(entry.portName);
    // A permission refusal is kept so the group hint can follow the reason.
    const bool denied = opened.error == zentor::OpenError::PermissionDenied;
    if (opened.port) ++openable;
    // With --json each port adds one object, reason is null for an openable port, and nothing is
    // printed until the whole array is dumped.
    if (options.json) {
      array.push_back(Json{{"schema", kJsonSchema},
                           {"port", entry.portName},
                           {"available", opened.port != nullptr},
                           {"reason", opened.port ? Json() : Json(opened.reason)}});
      continue;
    }
    if (opened.port) {
      std::cout << TerminalText(entry.portName) << ": available\n";
      if (!opened.note.empty()) std::cout << "  note: " << opened.note << '\n';
      continue;
    }
    std::cout << TerminalText(entry.portName) << ": " << opened.reason << '\n';
    if (denied) std::cout << "  hint: sudo usermod -aG dialout \"$USER\", then log in again\n";
  }
  // With error_handler_t::replace, invalid UTF-8 in a port name or reason is replaced instead of
  // making dump throw.
  if (options.json) std::cout << array.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  std::cout.flush();
  return openable > 0 ? kExitOk : kExitNoDevice;
}

int RunIdentify(const Options& options, DeviceOutput& io) {
  Connection session(options.port, io);
  const auto& id = session.Identity();
  // int{} prints the identity bytes as numbers rather than as characters.
  io.Out() << "port: " << session.PortName() << '\n'
           << "firmware version: " << int{id.firmwareVersion} << '\n'
           << "model code: " << int{id.modelCode} << '\n'
           << "hardware version: " << int{id.hwVersion} << '\n'
           << "model: " << LayoutName(LayoutForModel(id.modelCode)) << '\n';
  io.Out().flush();
  return kExitOk;
}

int RunRead(const Options& options, DeviceOutput& io) {
  Connection session(options.port, io);
  ConfigRecord record;
  // The raw bytes are kept for the output file, while record receives the decoded form for the
  // warnings and the printout.
  const std::vector<std::uint8_t> bytes = session.ReadRecordBytes(&record);
  ReportPageWarnings(record, io.Err());
  if (!options.output.empty()) {
    // Placeholders in the output path are filled from the port name and the record's history key.
    const std::string path = FillPlaceholders(options.output, session.PortName(),
                                              HistoryDeviceKey(record, session.Layout()));
    WriteFileAtomically(path, bytes);
    if (options.json) io.Result()["file"] = path;
  }
  if (options.json) {
    io.Result()["record"] = RecordToJson(record);
    io.Result()["labels"] = RecordLabels(record);
  } else {
    PrintRecord(record, false, io.Out(), options.raw);
  }
  return kExitOk;
}

int RunWrite(const Options& options, DeviceOutput& io) {
  // Everything that can be checked without the device is checked before connecting.
  const std::vector<std::uint8_t> bytes = ReadInputFile(options.input);
  Json fields;
  const bool json = IsJsonInput(options.input, bytes);
  // JSON input is parsed here, so a malformed file fails before any port is opened.
  if (json) fields = ReadRecordJson(bytes, options.input, false);
  // Only --as-default uses the logos folder, so it must exist only then.
  if (options.asDefault) CheckLogosFolder(options.logos);
  PrepareWriteHistory(options);

  // A stop request before the write ends the command there; the write and its read-back,
  // and the defaults once begun, are finished first.
  StopScope stop(io.Label(), StopTask::Write, StopPolicy{});
  Connection session(options.port, io);
  const History history;
  WriteRecordOptions chain;
  // What the device holds before the write is the base of JSON fields, the history entry
  // and the comparison that says what changed.
  chain.compose = [&](const ConfigRecord& held, RecordLayout layout) {
    // fields is passed only for JSON input; nullptr tells RecordToWrite that the input is not
    // JSON.
    return RecordToWrite(layout, held, options.input, bytes, json ? &fields : nullptr, io.Err());
  };
  // A dry run or --no-history leaves chain.history unset, so no history entry is kept.
  if (!options.noHistory && !options.dryRun) chain.history = &history;
  // What the device holds afterwards is printed, not compared: fields its layout lacks keep
  // the values just sent.
  chain.compare = false;
  bool unchanged = false;
  // Returning false keeps the write from being sent; RunWrite tells the unchanged case from a dry
  // run by the unchanged flag, which it checks before written.heldBack.
  chain.beforeWrite = [&](const WritePlan& plan) {
    // --strict refuses when the page's rules would alter any given value, listing each change;
    // nothing has been sent at this point.
    if (options.strict) {
      const std::vector<std::string> changes = RuleChanges(plan.given, plan.record);
      if (!changes.empty()) {
        std::string message = "--strict: the page's rules would change " +
                              std::to_string(changes.size()) + " value(s); nothing was sent:";
        for (const std::string& change : changes) message += "\n  " + change;
        throw CliError(kExitBadInput, message);
      }
    }
    NoteRulesApplied(plan.given, plan.record, io.Err());
    // A write that changes nothing is not sent, and keeps no history entry.
    if (plan.heldRead && plan.changed.empty() && !options.asDefault) {
      // Reached only without --as-default: with it, an unchanged record is still sent so that it
      // can become the defaults.
      unchanged = true;
      return false;
    }
    // A dry run skips the stop check, since it would not change the device.
    if (!options.dryRun && stop.StopHere(StopStage::BeforeChange)) {
      throw CliError(kExitStopped, "stopped before the configuration was written: the device "
                                   "is not changed");
    }
    // A dry run shows what would change, as JSON fields or as text, and then returns false.
    if (options.dryRun && options.json) {
      io.Result()["dryRun"] = true;
      io.Result()["changes"] = DiffToJson(DryRunChanges(plan));
    } else if (options.dryRun) {
      io.Out() << DiffToText(DryRunChanges(plan)) << std::flush;
    }
    return !options.dryRun;
  };
  chain.asDefaults = options.asDefault;
  // The folder is resolved even without --as-default; WarnWithoutLogo later reads this same value.
  chain.logosFolder = LogosFolderFor(options.logos);
  const auto printOutcome = [&](const WritePlan& plan, const ConfigRecord& stored, bool written) {
    // The diff runs from held to stored under the held layout; in the unchanged case stored is
    // held itself, so the diff is empty.
    const auto changes = DiffRecords(plan.held, plan.layout, stored, plan.layout);
    if (options.json) {
      io.Result()["written"] = written;
      io.Result()["changes"] = DiffToJson(changes);
      io.Result()["record"] = RecordToJson(stored);
      return;
    }
    if (!written) {
      io.Out() << "nothing to write: the device already holds this configuration\n";
    } else if (changes.empty()) {
      io.Out() << "written: the device holds the same values as before\n";
    } else {
      io.Out() << DiffToText(changes);
    }
    io.Out().flush();
  };
  // Runs after the write and its read-back: a stop here prints the record the device now holds,
  // because its configuration has already changed.
  chain.beforeDefaults = [&](const ConfigRecord& stored) {
    if (stop.StopHere(StopStage::BetweenSteps)) {
      PrintRecord(stored, options.json, io.Out(), options.raw);
      throw CliError(kExitStopped, "stopped after the configuration was written and read back "
                                   "(printed above): it was not made the device's defaults");
    }
    // Marks the defaults as begun, so that a later stop request waits for them.
    stop.Doing(StopTask::Defaults);
    WarnWithoutLogo(stored, chain.logosFolder, io.Err());
    return true;
  };
  // WriteRecord calls the hooks set above: compose and beforeWrite before anything is sent, and
  // beforeDefaults after the read-back.
  const WriteRecordResult written = WriteRecord(session.Session(), {}, chain);
  if (unchanged) {
    // Unchanged: the held record is reported as the outcome, with written false.
    printOutcome(written.plan, written.plan.held, false);
    return kExitOk;
  }
  if (written.heldBack) return kExitOk;  // the dry run
  ThrowUnlessWritten(written, io.Err());
  if (written.defaultsAsked) NoteDefaultsStored(session.Session(), io.Err());
  printOutcome(written.plan, written.stored, true);
  return kExitOk;
}

}  // namespace zentorctl
