// What the simulated device holds and how it answers one command. No I/O here: the
// channel handlers take a command's class and payload and return the reply.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_frame.h"

namespace zentor::sim {

// Command classes and sub-commands as the device understands them.
enum : std::uint8_t {
  kIdentify = 0x10,
  kReboot = 0x20,
  kWriteConfig = 0x50,
  kReadConfig = 0x70,
  kShell = 0x80,
  kLogoPrepare = 0x90,
  kFile = 0xA0,
  kStore = 0xB0,
  kFirmware = 0xC0,
};
enum : std::uint8_t { kFileOpenWrite = 0, kFileOpenRead = 1, kFileClose = 2, kFileRead = 3, kFileWrite = 4 };
enum : std::uint8_t { kStoreBegin = 0, kStoreEnd = 2, kStoreData = 5 };
enum : std::uint8_t { kFwBegin = 0, kFwData = 1, kFwCommit = 2 };

inline constexpr std::uint8_t kIdentifyMark = 0x80;
// The record store of the device; a longer write is refused.
inline constexpr std::size_t kRecordCapacity = 512;

struct Reply {
  std::uint8_t replyClass = kNak;  // unless a handler accepts
  Bytes payload;
  bool reboot = false;             // restart once the reply is out
};

struct OpenFile {
  std::string path;
  bool writing = false;
  std::size_t position = 0;
};

struct PendingStore {
  std::array<std::uint8_t, 2> target{};
  Bytes content;
};

struct DeviceState {
  int modelCode = 0;
  std::uint8_t firmwareVersion = 0;
  std::uint8_t hwVersion = 0;
  std::uint8_t versionAfterUpgrade = 0;
  std::optional<Bytes> identifyReply;
  Bytes record;
  std::optional<Bytes> defaultRecord;
  std::map<std::string, Bytes> files;  // "/logFile", "/mnt/logo.dg1", ...
  bool mounted = false;
  std::optional<OpenFile> openFile;
  std::optional<PendingStore> store;
  std::vector<StoreCommit> commits;
  std::optional<Bytes> firmwareUpload;  // FW_DATA bytes since FW_BEGIN
  Bytes firmwareImage;
  std::vector<std::string> shellLines;
  int reboots = 0;

  static DeviceState FromConfig(const SimConfig& config);
};

// Carries out one command and returns the reply the device sends.
Reply HandleCommand(DeviceState& state, std::uint8_t commandClass, const Bytes& payload);

// Channel handlers (sim_shell_files.cpp, sim_store.cpp).
Reply HandleShell(DeviceState& state, const Bytes& payload);
Reply HandleFile(DeviceState& state, const Bytes& payload);
Reply HandleStore(DeviceState& state, const Bytes& payload);
Reply HandleFirmware(DeviceState& state, const Bytes& payload);

inline Reply Ack(Bytes payload = {}) { return Reply{kAck, std::move(payload), false}; }
inline Reply Nak() { return Reply{}; }

}  // namespace zentor::sim
