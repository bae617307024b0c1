// Command classes, sub-commands, store targets, reply classes and the time-out of each
// exchange, as the device expects them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Command classes (high nibble of the frame header).
enum : std::uint8_t {
  CMD_IDENTIFY = 0x10,
  CMD_REBOOT = 0x20,
  CMD_WRITE_CONFIG = 0x50,
  CMD_READ_CONFIG = 0x70,
  CMD_SHELL = 0x80,
  CMD_LOGO_PREPARE = 0x90,
  CMD_FILE = 0xA0,
  CMD_STORE = 0xB0,
  CMD_FIRMWARE = 0xC0,
};

// Reply classes.
enum : std::uint8_t { REPLY_NAK = 0xE0, REPLY_ACK = 0xF0 };

// CMD_FILE sub-commands: one named file on the device, one open at a time.
enum : std::uint8_t {
  FILE_OPEN_WRITE = 0x00,
  FILE_OPEN_READ = 0x01,
  FILE_CLOSE = 0x02,
  FILE_READ = 0x03,
  FILE_WRITE = 0x04,
};

// CMD_STORE sub-commands: writes one storage target.
enum : std::uint8_t { STORE_BEGIN = 0x00, STORE_END = 0x02, STORE_DATA = 0x05 };

// CMD_FIRMWARE sub-commands (devices with model code 0).
enum : std::uint8_t { FW_BEGIN = 0x00, FW_DATA = 0x01, FW_COMMIT = 0x02 };

// Store targets, the two bytes after STORE_BEGIN in wire order.
struct StoreTarget {
  std::uint8_t bytes[2];
};
inline constexpr StoreTarget STORE_TARGET_HW_IMAGE{{0x00, 0x00}};
inline constexpr StoreTarget STORE_TARGET_LOGO{{0xDD, 0x03}};
inline constexpr StoreTarget STORE_TARGET_HW_VERSION{{0xDE, 0x03}};
inline constexpr StoreTarget STORE_TARGET_FIRMWARE{{0xDF, 0x03}};

// Identify reply family marks.
inline constexpr std::uint8_t IDENTIFY_MARK_A = 0x80;
inline constexpr std::uint8_t IDENTIFY_MARK_B = 0x79;

// Reply time-outs.
namespace timeouts {
using std::chrono::milliseconds;
inline constexpr milliseconds kIdentify{500};
inline constexpr milliseconds kReboot{500};
inline constexpr milliseconds kWriteConfig{500};
inline constexpr milliseconds kReadConfig{500};
inline constexpr milliseconds kShell{5000};
inline constexpr milliseconds kLogoPrepare{500};
inline constexpr milliseconds kFileOpen{200};
inline constexpr milliseconds kFileClose{5000};
inline constexpr milliseconds kFileRead{500};
inline constexpr milliseconds kFileWrite{500};
inline constexpr milliseconds kStoreBegin{500};
inline constexpr milliseconds kStoreEnd{5000};
inline constexpr milliseconds kStoreData{5000};
inline constexpr milliseconds kFwBegin{1000};
inline constexpr milliseconds kFwData{5000};
inline constexpr milliseconds kFwCommit{50000};
}  // namespace timeouts

// Block sizes of the transfers.
inline constexpr std::size_t kFileWriteBlock = 400;    // FILE_WRITE (logo on model code 0)
inline constexpr std::size_t kFileReadBlock = 2048;    // FILE_READ (logs)
inline constexpr std::size_t kStoreBlock = 512;        // STORE_DATA
inline constexpr std::size_t kFirmwareBlock = 2048;    // FW_DATA

// Largest payload of the command set: FW_DATA with its sub-command, offset and a block.
inline constexpr std::size_t kMaxPayload = 4 + kFirmwareBlock;
// Largest text argument (file name 250, command line 255 characters) plus its zero.
inline constexpr std::size_t kMaxNarrowText = 256;
