/*
 * Sets up one device connection for a command and wraps its configuration reads and writes. With
 * tracing on, every port opened is wrapped so its traffic is echoed to the error stream. A lister
 * records which ports it offered, then discovery runs and the device found is reported to io. Each
 * read or write that fails is turned into a CliError with kExitDeviceFailed.
 */
#include "cli/connection.h"

#include <iostream>
#include <memory>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"
#include "cli/device_output.h"
#include "cli/trace_port.h"
#include "config/config_exchange.h"
#include "platform/port_list.h"

namespace zentorctl {
namespace {

// With no candidate the message only suggests how to name a port; otherwise it lists every port
// offered, then one line per open problem, with names passed through TerminalText.
std::string NoDeviceMessage(const std::vector<zentor::PortEntry>& tried,
                            const std::vector<PortProblem>& problems) {
  if (tried.empty()) {
    return "no device found: no candidate port (plug the device in, or name a port with "
           "--port or ZENTOR_SERIAL_PORTS)";
  }
  std::string message = "no device found on";
  for (const auto& port : tried) message += " " + TerminalText(port.portName);
  for (const auto& problem : problems) {
    message += "\n  " + TerminalText(problem.portName) + ": " + problem.reason;
  }
  return message;
}

// A refusal and a lost link are told apart for the message.
void ThrowUnlessOk(CXmit::Outcome outcome, const char* name) {
  switch (outcome) {
    case CXmit::Outcome::Ok:
      return;
    case CXmit::Outcome::Lost:
      throw CliError(kExitDeviceFailed, std::string("no valid reply to ") + name + ": link lost");
    case CXmit::Outcome::Refused:
      throw CliError(kExitDeviceFailed, std::string("the device refused ") + name);
  }
}

}  // namespace

Connection::Connection(const std::string& portPath, DeviceOutput& io) {
  const Verbosity says = io.Says();
  if (says.trace) {
    std::ostream& out = io.Errors();
    // The opener captures io's error stream by reference, so that stream must outlive the
    // session's port openings.
    session_.Link().SetPortOpener([&out](const std::string& path) {
      zentor::OpenResult opened = zentor::OpenSerialPort(path);
      if (opened.port) opened.port = std::make_unique<TracePort>(std::move(opened.port), path, out);
      return opened;
    });
  }
  // The lister also notes what it offered, for the message when nothing answers.
  auto tried = std::make_shared<std::vector<zentor::PortEntry>>();
  // tried is shared so the lister, called inside FindDevice, fills a list the constructor can
  // still read afterwards; a named port is offered alone, as both name and path.
  session_.Link().SetPortLister([tried, portPath] {
    *tried = portPath.empty() ? zentor::ListCandidatePorts()
                              : std::vector<zentor::PortEntry>{{portPath, portPath}};
    return *tried;
  });
  // A zero from FindDevice means no offered port answered as the device.
  if (session_.FindDevice() == 0) {
    throw CliError(kExitNoDevice, NoDeviceMessage(*tried, session_.Link().OpenProblems()));
  }
  io.NoteDevice(session_.Identity(), session_.Link().PortName());
  if (!session_.Link().PortNote().empty()) {
    io.Err() << "zentorctl: note: " << session_.Link().PortNote() << '\n';
  }
  if (says.verbose) {
    const DeviceIdentityBytes& id = session_.Identity();
    io.Err() << "zentorctl: " << TerminalText(PortName()) << ": " << LayoutName(Layout())
             << ", firmware " << int{id.firmwareVersion} << ", hardware " << int{id.hwVersion}
             << " (tried";
    for (const auto& port : *tried) io.Err() << ' ' << TerminalText(port.portName);
    io.Err() << ")\n";
  }
}

// The port's life ends with the Connection's.
Connection::~Connection() { session_.Link().ClosePort(); }

std::vector<std::uint8_t> Connection::ReadRecordBytes(ConfigRecord* decoded) {
  // When the caller passes no record, decoding lands in this throwaway probe so ReadDeviceConfig
  // always has a target.
  ConfigRecord probe;
  ConfigRead read = ReadDeviceConfig(session_, decoded ? *decoded : probe);
  // A failed read whose exchange was Ok can only be an incomplete record, which ThrowUnlessRead
  // reports instead.
  if (!read.ok()) ThrowUnlessRead(read.exchange, Layout(), read.bytes.size());
  return std::move(read.bytes);
}

void Connection::ThrowUnlessRead(CXmit::Outcome outcome, RecordLayout layout, std::size_t size) {
  // Returns only for Ok, leaving the incomplete-record throw below.
  ThrowUnlessOk(outcome, "CMD_READ_CONFIG");
  throw CliError(kExitDeviceFailed, "the device sent an incomplete " +
                                        std::string(LayoutName(layout)) + " record (" +
                                        std::to_string(size) + " bytes)");
}

ConfigRecord Connection::ReadRecord(const ConfigRecord& base) {
  // Decoding over a copy of base keeps base's values for fields the layout lacks; the raw bytes
  // are dropped.
  ConfigRecord record = base;
  ReadRecordBytes(&record);
  return record;
}

void Connection::WriteRecordBytes(std::span<const std::uint8_t> bytes) {
  ThrowUnlessWritten(TryWriteRecordBytes(bytes));
}

CXmit::Outcome Connection::TryWriteRecordBytes(std::span<const std::uint8_t> bytes) {
  return WriteDeviceConfig(session_, bytes);
}

void Connection::ThrowUnlessWritten(CXmit::Outcome outcome) {
  ThrowUnlessOk(outcome, "CMD_WRITE_CONFIG");
}

}  // namespace zentorctl
