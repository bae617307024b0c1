// The simulated device's command dispatch: identify, configuration, reboot, logo prepare.
#include "sim/sim_state.h"

namespace zentor::sim {

// Copies the configured identity into a fresh state. Without a configured post-upgrade version it
// is the firmware version plus one, cast to a byte: firmware 23 commits as 24, and 255 wraps to 0.
// Without a configured record the state takes FactoryRecord for the model code. Each log file is
// seeded only when the config holds it.
DeviceState DeviceState::FromConfig(const SimConfig& config) {
  DeviceState s;
  s.modelCode = config.modelCode;
  s.firmwareVersion = config.firmwareVersion;
  s.hwVersion = config.hwVersion;
  s.versionAfterUpgrade =
      config.versionAfterUpgrade.value_or(static_cast<std::uint8_t>(config.firmwareVersion + 1));
  s.identifyReply = config.identifyReply;
  s.record = config.record ? *config.record : FactoryRecord(config.modelCode);
  if (config.logFile0) s.files["/logFile.0"] = *config.logFile0;
  if (config.logFile) s.files["/logFile"] = *config.logFile;
  return s;
}

namespace {

// A configured identify reply is sent exactly as given. Otherwise the reply is four bytes: the
// mark, the firmware version, the model code cut to one byte, and the hardware version.
Reply Identify(const DeviceState& s) {
  if (s.identifyReply) return Ack(*s.identifyReply);
  return Ack({kIdentifyMark, s.firmwareVersion, static_cast<std::uint8_t>(s.modelCode),
              s.hwVersion});
}

// An empty payload, or one over kRecordCapacity (512 bytes), is refused and the old record stays.
// A payload of 1 to 512 bytes replaces the record whole.
Reply WriteConfig(DeviceState& s, const Bytes& payload) {
  if (payload.empty() || payload.size() > kRecordCapacity) return Nak();
  s.record = payload;
  return Ack();
}

}  // namespace

// An unknown class gets a NAK and leaves the state untouched. Reboot only sets the flag on its
// reply; nothing in the state changes here, so the restart is left to whoever sends the reply.
Reply HandleCommand(DeviceState& state, std::uint8_t commandClass, const Bytes& payload) {
  switch (commandClass) {
    case kIdentify:
      return Identify(state);
    case kReboot: {
      Reply r = Ack();
      r.reboot = true;
      return r;
    }
    case kWriteConfig:
      return WriteConfig(state, payload);
    case kReadConfig:
      return Ack(state.record);
    case kShell:
      return HandleShell(state, payload);
    case kLogoPrepare:
      // Only the model that takes its logo as a storage target prepares for it.
      return state.modelCode != 0 ? Ack() : Nak();
    case kFile:
      return HandleFile(state, payload);
    case kStore:
      return HandleStore(state, payload);
    case kFirmware:
      return HandleFirmware(state, payload);
    default:
      return Nak();
  }
}

}  // namespace zentor::sim
