/*
 * Wraps the global g_Xmit link as a session. Construction finds a device through a port lister
 * that records what it offered, and destruction closes the port. Reading and writing the
 * configuration record are single exchanges that throw CliError on failure. Each exchange clears
 * the link-failed flag first, so a refusal can be told apart from a lost link.
 */
#include "cli/device_session.h"

#include <algorithm>
#include <memory>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"
#include "platform/port_list.h"

namespace zentorctl {
namespace {

std::string NoDeviceMessage(const std::vector<zentor::PortEntry>& tried) {
  if (tried.empty()) {
    return "no device found: no candidate port (plug the device in, or name a port with "
           "--port or ZENTOR_SERIAL_PORTS)";
  }
  std::string message = "no device found on";
  for (const auto& port : tried) message += " " + TerminalText(port.portName);
  // The reasons ports failed to open, as g_Xmit recorded them, follow one per line.
  for (const auto& problem : g_Xmit.m_OpenProblems) {
    message += "\n  " + TerminalText(problem.portName) + ": " + problem.reason;
  }
  return message;
}

// One exchange; a refusal and a lost link are told apart for the message.
void Exchange(const char* name, std::uint8_t cls, const std::uint8_t* payload,
              std::size_t length, std::chrono::milliseconds timeout, bool writing) {
  // Cleared before each send, so the flag reflects only this exchange.
  g_Xmit.m_bLinkFailed = 0;
  g_Xmit.m_bWriting = writing ? 1 : 0;
  if (g_Xmit.SendCommand(cls, payload, length, timeout)) return;
  if (g_Xmit.m_bLinkFailed) {
    throw CliError(kExitDeviceFailed, std::string("no valid reply to ") + name + ": link lost");
  }
  throw CliError(kExitDeviceFailed, std::string("the device refused ") + name);
}

}  // namespace


DeviceSession::DeviceSession(const std::string& portPath) {
  // The lister also notes what it offered, for the message when nothing answers.
  auto tried = std::make_shared<std::vector<zentor::PortEntry>>();
  // tried is shared with the lister that g_Xmit keeps; an empty portPath offers the candidate
  // ports, else only that path, which fills both fields of the entry.
  g_Xmit.m_ListPorts = [tried, portPath] {
    *tried = portPath.empty() ? zentor::ListCandidatePorts()
                              : std::vector<zentor::PortEntry>{{portPath, portPath}};
    return *tried;
  };
  // FindDevice giving 0 means that nothing answered on any port offered.
  if (g_Xmit.FindDevice() == 0) throw CliError(kExitNoDevice, NoDeviceMessage(*tried));
}

DeviceSession::~DeviceSession() { g_Xmit.ClosePort(); }

std::vector<std::uint8_t> DeviceSession::ReadRecordBytes(ConfigRecord* decoded) {
  Exchange("CMD_READ_CONFIG", CMD_READ_CONFIG, nullptr, 0, timeouts::kReadConfig, false);
  // A negative received length is treated as 0, so the copy never gets a negative size.
  const std::size_t length = static_cast<std::size_t>(std::max(g_Xmit.m_nRxLen, 0));
  std::vector<std::uint8_t> bytes(g_Xmit.m_RxData, g_Xmit.m_RxData + length);
  ConfigRecord probe;
  // Without a target for the decoded record a local probe is filled, so the bytes are still
  // checked.
  if (!DecodeConfigRecord(bytes.data(), bytes.size(), Layout(), decoded ? *decoded : probe)) {
    throw CliError(kExitDeviceFailed, "the device sent an incomplete " +
                                          std::string(LayoutName(Layout())) +
                                          " record (" + std::to_string(length) + " bytes)");
  }
  return bytes;
}

ConfigRecord DeviceSession::ReadRecord(const ConfigRecord& base) {
  // The decode goes into a copy of base, so fields it leaves untouched keep base's values.
  ConfigRecord record = base;
  ReadRecordBytes(&record);
  return record;
}

void DeviceSession::WriteRecordBytes(std::span<const std::uint8_t> bytes) {
  Exchange("CMD_WRITE_CONFIG", CMD_WRITE_CONFIG, bytes.data(), bytes.size(),
           timeouts::kWriteConfig, true);
}

}  // namespace zentorctl
