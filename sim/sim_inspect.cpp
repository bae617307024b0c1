// What tests may ask the simulator: its pty, its transcript, and what the device now
// holds.
#include "sim/sim_device_impl.h"

namespace zentor::sim {

using std::chrono::milliseconds;

// Each accessor takes the mutex the device thread holds while changing state, and returns a copy,
// so the caller sees one consistent moment that later exchanges do not alter.
std::string SimDevice::PtyPath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ptyPath;
}

int SimDevice::PtyGeneration() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->generation;
}

// The predicate is checked before waiting and after each notification of `changed`, so a
// generation already reached returns true at once. On time-out the predicate's current value is
// returned.
bool SimDevice::WaitForPtyGeneration(int generation, milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->generation >= generation; });
}

// Compares against exchangeTotal, which counts every class. A count of 0 is satisfied immediately.
bool SimDevice::WaitForExchanges(std::size_t count, milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->exchangeTotal >= count; });
}

// These go to TranscriptLog directly, without taking the device mutex.
std::vector<TranscriptEntry> SimDevice::Transcript() const { return impl_->transcript.Entries(); }
void SimDevice::ClearTranscript() { impl_->transcript.Clear(); }

std::size_t SimDevice::ExchangeCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->exchangeTotal;
}

// Uses find rather than operator[], so asking about a class never seen returns 0 without adding an
// entry.
std::size_t SimDevice::ExchangeCount(std::uint8_t commandClass) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->exchanges.find(commandClass);
  return it == impl_->exchanges.end() ? 0 : it->second;
}

// A fault added here starts with seen at 0, so its exchange number counts from this moment, not
// from Start.
void SimDevice::AddFault(const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.push_back({fault, 0});
}

void SimDevice::ClearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

// Returned by reference, without the lock.
const SimConfig& SimDevice::Config() const { return impl_->config; }

Bytes SimDevice::StoredRecord() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.record;
}

// Gives an empty record when none was saved. DefaultRecordSaved tells that apart from a saved
// record that is empty.
Bytes SimDevice::DefaultRecord() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.defaultRecord.value_or(Bytes{});
}

bool SimDevice::DefaultRecordSaved() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.defaultRecord.has_value();
}

// Looks in state.files directly, bypassing Reachable, so "/mnt" files can be read even while
// unmounted.
std::optional<Bytes> SimDevice::FileBytes(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->state.files.find(path);
  if (it == impl_->state.files.end()) return std::nullopt;
  return it->second;
}

bool SimDevice::Mounted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.mounted;
}

std::vector<StoreCommit> SimDevice::StoreCommits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.commits;
}

// Scans the commits newest first, so a target stored several times yields its latest content. It
// returns nothing when the target was never stored.
std::optional<Bytes> SimDevice::LastStored(std::uint8_t target0, std::uint8_t target1) const {
  std::lock_guard lock(impl_->mutex);
  const auto& commits = impl_->state.commits;
  for (auto it = commits.rbegin(); it != commits.rend(); ++it) {
    if (it->target[0] == target0 && it->target[1] == target1) return it->content;
  }
  return std::nullopt;
}

Bytes SimDevice::FirmwareImage() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.firmwareImage;
}

// Gives empty bytes when no upload is under way.
Bytes SimDevice::FirmwareReceived() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.firmwareUpload.value_or(Bytes{});
}

std::uint8_t SimDevice::FirmwareVersion() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.firmwareVersion;
}

std::uint8_t SimDevice::HwVersion() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.hwVersion;
}

int SimDevice::RebootCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.reboots;
}

std::vector<std::string> SimDevice::ShellLines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state.shellLines;
}

}  // namespace zentor::sim
