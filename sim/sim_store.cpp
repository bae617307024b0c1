// The device's two image channels: storage targets (model codes other than 0) and the
// firmware channel (model code 0).
#include "sim/sim_state.h"

namespace zentor::sim {
namespace {

using Target = std::array<std::uint8_t, 2>;
constexpr Target kHwImage{0x00, 0x00};
constexpr Target kLogo{0xDD, 0x03};
constexpr Target kHwVersion{0xDE, 0x03};
constexpr Target kFirmwareTarget{0xDF, 0x03};

// Which targets a device with this model code accepts.
bool TargetAccepted(int modelCode, const Target& t) {
  if (modelCode == 0) return false;  // this model has no storage channel
  if (t == kLogo || t == kFirmwareTarget) return true;
  if (t == kHwImage || t == kHwVersion) return modelCode == 1;  // only it carries a hw image
  return false;
}

Reply Commit(DeviceState& s) {
  if (!s.store) return Nak();
  PendingStore done = std::move(*s.store);
  s.store.reset();
  if (done.target == kHwVersion) {
    if (done.content.size() != 1) return Nak();
    s.hwVersion = done.content[0];
  } else if (done.target == kFirmwareTarget) {
    s.firmwareImage = done.content;
    s.firmwareVersion = s.versionAfterUpgrade;
  }
  s.commits.push_back(StoreCommit{done.target, std::move(done.content)});
  return Ack();
}

}  // namespace

Reply HandleStore(DeviceState& s, const Bytes& payload) {
  if (payload.empty()) return Nak();
  switch (payload[0]) {
    case kStoreBegin: {
      if (payload.size() != 3) return Nak();
      const Target target{payload[1], payload[2]};
      if (!TargetAccepted(s.modelCode, target)) return Nak();
      s.store = PendingStore{target, {}};
      return Ack();
    }
    case kStoreData:
      if (!s.store) return Nak();
      s.store->content.insert(s.store->content.end(), payload.begin() + 1, payload.end());
      return Ack();
    case kStoreEnd:
      return Commit(s);
    default:
      return Nak();
  }
}

Reply HandleFirmware(DeviceState& s, const Bytes& payload) {
  if (s.modelCode != 0 || payload.empty()) return Nak();
  switch (payload[0]) {
    case kFwBegin:
      s.firmwareUpload = Bytes{};
      return Ack();
    case kFwData: {
      if (!s.firmwareUpload || payload.size() < 4) return Nak();
      const std::size_t offset = (payload[1] << 16) | (payload[2] << 8) | payload[3];
      // Blocks must come in order, each starting where the previous one ended.
      if (offset != s.firmwareUpload->size()) return Nak();
      s.firmwareUpload->insert(s.firmwareUpload->end(), payload.begin() + 4, payload.end());
      return Ack();
    }
    case kFwCommit:
      if (!s.firmwareUpload) return Nak();
      s.firmwareImage = std::move(*s.firmwareUpload);
      s.firmwareUpload.reset();
      s.firmwareVersion = s.versionAfterUpgrade;
      return Ack();
    default:
      return Nak();
  }
}

}  // namespace zentor::sim
