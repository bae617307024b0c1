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
#include "cli/write_chain.h"
#include "cli/history.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace zentorctl {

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
      if (!opened.note.empty()) std::cout << "  note: " << opened.note << '\n';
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
  const std::vector<std::uint8_t> bytes = ReadInputFile(options.input);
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
  const History history;
  WriteRecordOptions chain;
  // What the device holds before the write is the base of JSON fields, the history entry
  // and the dry run's comparison.
  chain.compose = [&](const ConfigRecord& held, RecordLayout layout) {
    return RecordToWrite(layout, held, options.input, bytes, json ? &fields : nullptr, std::cerr);
  };
  if (!options.noHistory && !options.dryRun) chain.history = &history;
  // What the device holds afterwards is printed, not compared: fields its layout lacks keep
  // the values just sent.
  chain.compare = false;
  chain.beforeWrite = [&](const WritePlan& plan) {
    NoteRulesApplied(plan.given, plan.record, std::cerr);
    if (!options.dryRun && stop.StopHere(StopStage::BeforeChange)) {
      throw CliError(kExitStopped, "stopped before the configuration was written: the device "
                                   "is not changed");
    }
    if (options.dryRun) PrintDryRun(options, plan);
    return !options.dryRun;
  };
  chain.asDefaults = options.asDefault;
  chain.logosFolder = LogosFolderFor(options.logos);
  chain.beforeDefaults = [&](const ConfigRecord& stored) {
    if (stop.StopHere(StopStage::BetweenSteps)) {
      PrintRecord(stored, options.json);
      throw CliError(kExitStopped, "stopped after the configuration was written and read back "
                                   "(printed above): it was not made the device's defaults");
    }
    stop.Doing(StopTask::Defaults);
    WarnWithoutLogo(stored, chain.logosFolder, std::cerr);
    return true;
  };
  const WriteRecordResult written = WriteRecord(session.Session(), {}, chain);
  if (written.heldBack) return kExitOk;  // the dry run
  ThrowUnlessWritten(written, std::cerr);
  if (written.defaultsAsked) NoteDefaultsStored(session.Session(), std::cerr);
  PrintRecord(written.stored, options.json);
  return kExitOk;
}

}  // namespace zentorctl
