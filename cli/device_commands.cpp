// The subcommands that talk to the device: ports, identify, read, write.
#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/default_actions.h"
#include "cli/connection.h"
#include "cli/file_io.h"
#include "cli/history_commands.h"
#include "cli/many_devices.h"
#include "cli/output.h"
#include "cli/record_input.h"
#include "cli/stopping.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"
#include "cli/write_notes.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace zentorctl {
namespace {


// The record a write sends, before the window's rules: a record file decoded whole, or
// JSON fields laid over what the device holds now.
ConfigRecord RecordToWrite(Connection& session, const ConfigRecord& held, const std::string& path,
                           const std::vector<std::uint8_t>& bytes, const Json* fields) {
  if (fields) {
    ConfigRecord record = held;
    ApplyCheckedJson(*fields, record);
    NoteFieldsTheModelLacks(*fields, held, session.Layout(), std::cerr);
    return record;
  }
  const auto named = LayoutFromExtension(path);
  if (named && *named != session.Layout()) {
    throw CliError(kExitBadInput, TerminalText(path) + " holds a " + LayoutName(*named) +
                                      " record but the device is a " +
                                      LayoutName(session.Layout()));
  }
  return DecodeRecordFile(bytes, session.Layout(), path);
}

}  // namespace

int RunPorts(const Options&) {
  const auto ports = zentor::ListCandidatePorts();
  if (ports.empty()) {
    throw CliError(kExitNoDevice,
                   "no candidate port (plug the device in, or name ports in ZENTOR_SERIAL_PORTS)");
  }
  int openable = 0;
  for (const auto& entry : ports) {
    const zentor::OpenResult opened = zentor::OpenSerialPort(entry.portName);
    if (opened.port) {
      ++openable;
      std::cout << TerminalText(entry.portName) << ": available\n";
      continue;
    }
    std::cout << TerminalText(entry.portName) << ": " << opened.reason << '\n';
    if (opened.error == zentor::OpenError::PermissionDenied) {
      std::cout << "  hint: sudo usermod -aG dialout \"$USER\", then log in again\n";
    }
  }
  std::cout.flush();
  return openable > 0 ? kExitOk : kExitNoDevice;
}

int RunIdentify(const Options& options) {
  Connection session(options.port);
  const auto& id = session.Identity();
  std::cout << "port: " << session.PortName() << '\n'
            << "firmware version: " << int{id.firmwareVersion} << '\n'
            << "model code: " << int{id.modelCode} << '\n'
            << "hardware version: " << int{id.hwVersion} << '\n'
            << "model: " << LayoutName(LayoutForModel(id.modelCode)) << '\n';
  std::cout.flush();
  return kExitOk;
}

int RunRead(const Options& options) {
  Connection session(options.port);
  ConfigRecord record;
  const std::vector<std::uint8_t> bytes = session.ReadRecordBytes(&record);
  ReportPageWarnings(record, std::cerr);
  if (!options.output.empty()) WriteFileAtomically(options.output, bytes);
  PrintRecord(record, options.json);
  return kExitOk;
}

int RunWrite(const Options& options) {
  // Everything that can be checked without the device is checked before connecting.
  const std::vector<std::uint8_t> bytes = ReadWholeFile(options.input);
  Json fields;
  const bool json = IsJsonInput(options.input, bytes);
  if (json) fields = ReadRecordJson(bytes, options.input, false);
  if (options.asDefault) CheckLogosFolder(options.logos);
  PrepareWriteHistory(options);

  // A stop request before the write ends the command there; the write and its read-back,
  // and the defaults once begun, are finished first.
  StopScope stop(OutputIsPerDevice() ? options.port : std::string(), StopTask::Write,
                 StopPolicy{});
  Connection session(options.port);
  // What the device holds before the write: the base of JSON fields, the history entry and
  // the dry run's comparison.
  ConfigRecord held;
  const std::vector<std::uint8_t> heldBytes = session.ReadRecordBytes(&held);
  ConfigRecord record =
      RecordToWrite(session, held, options.input, bytes, json ? &fields : nullptr);
  const std::vector<std::uint8_t> wire = EncodeAsWindowWrites(
      record, session.Layout(), LevelAttenuationTop(session.Identity().modelCode), std::cerr);
  if (!options.dryRun && stop.StopHere(StopStage::BeforeChange)) {
    throw CliError(kExitStopped, "stopped before the configuration was written: the device is "
                                 "not changed");
  }
  std::string kept;
  if (BeforeDeviceWrite(options, heldBytes, held, session.Layout(), wire, &kept)) return kExitOk;
  WriteNotingHistory(session, wire, kept);

  // What the device now holds; fields its layout lacks keep the values just sent.
  const ConfigRecord stored = session.ReadRecord(record);
  if (options.asDefault) {
    if (stop.StopHere(StopStage::BetweenSteps)) {
      PrintRecord(stored, options.json);
      throw CliError(kExitStopped, "stopped after the configuration was written and read back "
                                   "(printed above): it was not made the device's defaults");
    }
    stop.Doing(StopTask::Defaults);
    ApplyAsDefaults(session.Session(), stored, options.logos, std::cerr);
  }
  PrintRecord(stored, options.json);
  return kExitOk;
}

}  // namespace zentorctl
