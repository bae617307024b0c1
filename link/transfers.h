// The four block-transfer protocols. Each block is one command; a transfer stops at the
// first block that does not succeed. They report nothing themselves: callers pass hooks
// and decide what the user sees.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "link/stop_check.h"
#include "link/xmit.h"

// After each block: bytes done so far (offset + block size), the total, whether the block
// succeeded, and for reads the bytes that arrived (exactly the block size asked for: a
// reply of another length fails the block and hands on nothing).
struct BlockEvent {
  std::int64_t done = 0;
  std::int64_t total = 0;
  bool ok = false;
  std::span<const std::uint8_t> data;
};
using BlockHook = std::function<void(const BlockEvent&)>;
// Runs between the last block and the finishing command (StoreEnd, FW_COMMIT).
using FinishHook = std::function<void()>;

// 1. Writing a device file (FILE_OPEN_WRITE, FILE_WRITE blocks of 400, FILE_CLOSE).
//    Empty content: only the open is sent. Returns the success of the last block sent
//    (false when the open failed or the content is empty).
bool WriteDeviceFile(CXmit& link, std::u16string_view deviceName,
                     std::span<const std::uint8_t> content, const BlockHook& onBlock = {});

// 2. Reading a device file (FILE_OPEN_READ, FILE_READ blocks of 2048, FILE_CLOSE).
//    size <= 0 stops after the open. Returns the size the device reported (-1 when the
//    open failed); lastBlockOk tells whether the last block read arrived. stop is asked
//    before each block; when it says stop, the file is closed and lastBlockOk is false.
std::int32_t ReadDeviceFile(CXmit& link, std::u16string_view deviceName,
                            const BlockHook& onBlock, bool* lastBlockOk = nullptr,
                            const StopCheck& stop = {});

// 3. Writing a storage target (STORE_BEGIN target, STORE_DATA blocks of 512, STORE_END
//    when the last command sent succeeded). Returns the success of STORE_END, false when
//    it was not sent. stop is asked before each block; when it says stop, STORE_END is not
//    sent and the target keeps what it held.
struct StoreResult {
  bool begun = false;     // STORE_BEGIN accepted
  bool dataOk = false;    // every block accepted (true for empty content once begun)
  bool finished = false;  // STORE_END accepted
  bool stopped = false;   // stop said stop before the last block
};
StoreResult WriteStoreTarget(CXmit& link, const StoreTarget& target,
                             std::span<const std::uint8_t> content,
                             const BlockHook& onBlock = {}, const FinishHook& beforeEnd = {},
                             const StopCheck& stop = {});

// 4. Firmware image over CMD_FIRMWARE (FW_BEGIN, FW_DATA blocks of 2048, FW_COMMIT when
//    the last block succeeded). stop is asked before each block; when it says stop,
//    FW_COMMIT is not sent and the device keeps the firmware it runs.
struct FirmwareResult {
  bool begun = false;
  bool dataOk = false;
  bool finished = false;
  bool stopped = false;  // stop said stop before the last block
};
FirmwareResult SendFirmwareImage(CXmit& link, std::span<const std::uint8_t> image,
                                 const BlockHook& onBlock = {},
                                 const FinishHook& beforeCommit = {},
                                 const StopCheck& stop = {});
