// The block-transfer protocols built on single commands.
#include "link/transfers.h"

#include <algorithm>

namespace {

// FW_DATA carries the block offset in 24 bits: a larger image would wrap and overwrite
// its own beginning on the device.
constexpr std::int64_t kMaxFirmwareImage = std::int64_t{1} << 24;

void Notify(const BlockHook& hook, std::int64_t done, std::int64_t total, bool ok,
            std::span<const std::uint8_t> data = {}) {
  if (hook) hook(BlockEvent{done, total, ok, data});
}

bool SendFileClose(CXmit& link) {
  return link.SendSubCommand(CMD_FILE, {FILE_CLOSE}, {}, timeouts::kFileClose);
}

bool SendFileWriteBlock(CXmit& link, std::span<const std::uint8_t> block) {
  return link.SendSubCommand(CMD_FILE, {FILE_WRITE}, block, timeouts::kFileWrite, true);
}

bool SendFileReadBlock(CXmit& link, std::uint16_t count) {
  // The count travels low byte first.
  return link.SendSubCommand(CMD_FILE,
                             {FILE_READ, static_cast<std::uint8_t>(count & 0xFF),
                              static_cast<std::uint8_t>(count >> 8)},
                             {}, timeouts::kFileRead);
}

}  // namespace

bool WriteDeviceFile(CXmit& link, std::u16string_view deviceName,
                     std::span<const std::uint8_t> content, const BlockHook& onBlock) {
  if (!link.OpenDeviceFileForWrite(deviceName)) return false;
  if (content.empty()) return false;
  const std::int64_t total = static_cast<std::int64_t>(content.size());
  bool ok = false;
  for (std::int64_t offset = 0; offset < total;) {
    const std::int64_t n = std::min<std::int64_t>(kFileWriteBlock, total - offset);
    ok = SendFileWriteBlock(link, content.subspan(offset, n));
    offset += n;
    Notify(onBlock, offset, total, ok);
    if (!ok) break;
  }
  SendFileClose(link);
  return ok;
}

std::int32_t ReadDeviceFile(CXmit& link, std::u16string_view deviceName,
                            const BlockHook& onBlock, bool* lastBlockOk, const StopCheck& stop) {
  if (lastBlockOk) *lastBlockOk = false;
  const std::int32_t size = link.OpenDeviceFileForRead(deviceName);
  if (size <= 0) return size;
  bool ok = false;
  for (std::int64_t offset = 0; offset < size;) {
    if (StopAt(stop, {StopStage::InTransfer, offset, size})) {
      ok = false;
      break;
    }
    const std::int64_t count = std::min<std::int64_t>(kFileReadBlock, size - offset);
    ok = SendFileReadBlock(link, static_cast<std::uint16_t>(count));
    offset += count;
    // The device sends exactly the bytes asked for. A reply of another length is not this
    // block (a late answer to an earlier command, the size of an open, an empty close): its
    // bytes are not the file's and are handed on to no one.
    if (ok && link.Reply().size() != static_cast<std::size_t>(count)) {
      link.RejectReply();
      ok = false;
    }
    Notify(onBlock, offset, size, ok, ok ? link.Reply() : std::span<const std::uint8_t>());
    if (!ok) break;
  }
  SendFileClose(link);
  if (lastBlockOk) *lastBlockOk = ok;
  return size;
}

StoreResult WriteStoreTarget(CXmit& link, const StoreTarget& target,
                             std::span<const std::uint8_t> content, const BlockHook& onBlock,
                             const FinishHook& beforeEnd, const StopCheck& stop) {
  StoreResult result;
  result.begun = link.SendSubCommand(CMD_STORE, {STORE_BEGIN, target.bytes[0], target.bytes[1]},
                                     {}, timeouts::kStoreBegin);
  if (!result.begun) return result;
  // With no content the begin is the last command sent, and its success counts.
  bool lastOk = true;
  const std::int64_t total = static_cast<std::int64_t>(content.size());
  for (std::int64_t offset = 0; offset < total;) {
    if (StopAt(stop, {StopStage::InTransfer, offset, total})) {
      result.stopped = true;
      return result;
    }
    const std::int64_t n = std::min<std::int64_t>(kStoreBlock, total - offset);
    lastOk = link.StoreData(content.data() + offset, static_cast<std::uint16_t>(n));
    offset += n;
    Notify(onBlock, offset, total, lastOk);
    if (!lastOk) break;
  }
  result.dataOk = lastOk;
  if (!lastOk) return result;
  if (beforeEnd) beforeEnd();
  result.finished = link.StoreEnd();
  return result;
}

FirmwareResult SendFirmwareImage(CXmit& link, std::span<const std::uint8_t> image,
                                 const BlockHook& onBlock, const FinishHook& beforeCommit,
                                 const StopCheck& stop) {
  FirmwareResult result;
  const std::int64_t total = static_cast<std::int64_t>(image.size());
  if (total > kMaxFirmwareImage) return result;
  result.begun = link.SendSubCommand(CMD_FIRMWARE, {FW_BEGIN}, {}, timeouts::kFwBegin);
  if (!result.begun) return result;
  // An empty image commits right after the begin, as the store protocol ends after its begin.
  bool lastOk = true;
  for (std::int64_t offset = 0; offset < total;) {
    if (StopAt(stop, {StopStage::InTransfer, offset, total})) {
      result.stopped = true;
      return result;
    }
    const std::int64_t n = std::min<std::int64_t>(kFirmwareBlock, total - offset);
    lastOk = link.SendFirmwareBlock(static_cast<std::uint32_t>(offset), image.data() + offset,
                                    static_cast<std::uint16_t>(n));
    offset += n;
    Notify(onBlock, offset, total, lastOk);
    if (!lastOk) break;
  }
  result.dataOk = lastOk;
  if (!lastOk) return result;
  if (beforeCommit) beforeCommit();
  result.finished = link.SendSubCommand(CMD_FIRMWARE, {FW_COMMIT}, {}, timeouts::kFwCommit, true);
  return result;
}
