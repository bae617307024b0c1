// SimDevice: the device thread. It reads command frames from the pty master, lets the
// channel handlers answer them, applies the faults asked for, and unplugs and replugs
// itself on a restart.
#include "sim/sim_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "sim/sim_device_impl.h"

namespace zentor::sim {

using std::chrono::milliseconds;

namespace {
// Time between the ACK of a restart and the port vanishing: long enough for the tool
// to take the ACK in, as a real device needs a moment before it drops off the bus.
constexpr milliseconds kRebootHangUpDelay{150};
// Pty input is taken in pieces of this size.
constexpr std::size_t kReadChunk = 4096;
// With pacing on, replies are written in pieces of this many bytes.
constexpr std::size_t kPacedChunk = 16;

bool FaultHits(ActiveFault& a, std::uint8_t cls) {
  if (a.fault.commandClass != kAnyClass && a.fault.commandClass != cls) return false;
  ++a.seen;
  if (a.fault.exchange == 0) return true;
  return a.fault.andLater ? a.seen >= a.fault.exchange : a.seen == a.fault.exchange;
}

Bytes Junk(int count) {
  static constexpr std::uint8_t kPattern[] = {0x55, 0xAA, 0x13, 0x11, 0x0D, 0x7F, 0x02, 0x41};
  Bytes junk;
  for (int i = 0; i < count; ++i) junk.push_back(kPattern[i % sizeof kPattern]);
  // A trailing 0x02 would pair with the reply's start byte and hide its header.
  if (!junk.empty() && junk.back() == kStartByte) junk.back() = 0x55;
  return junk;
}

}  // namespace

bool SimDevice::Impl::OpenPty() {
  if (!pty.Open()) return false;
  PointLink(config.linkPath, pty.Path());
  reader.Reset();
  stoppedReading = false;
  inputSince.reset();
  replyLead = {};
  std::lock_guard lock(mutex);
  ptyPath = lastPath = pty.Path();
  ++generation;
  changed.notify_all();
  return true;
}

// The device drops off the line (restart or hang-up fault); it comes back after
// rebootDelay with a fresh pty. A restart forgets open files, transfers and the mount.
void SimDevice::Impl::Unplug() {
  if (config.unlinkWhileUnplugged) RemoveLink(config.linkPath, lastPath);
  std::lock_guard lock(mutex);
  // Gone for whoever asks before the line drops: a client that sees the hang-up never finds
  // the old port still listed.
  ptyPath.clear();
  pty.HangUp();
  replugAt = Clock::now() + config.rebootDelay;
  state.openFile.reset();
  state.store.reset();
  state.firmwareUpload.reset();
  state.mounted = false;
  changed.notify_all();
}

// Sleeps until deadline or until Stop; true when stopping. Waits with nanosecond
// resolution: rounding every wait up to whole milliseconds would slow a paced line down.
// On a paced line it also watches for input, so that a command's time on the line runs from
// when it reached the device side, however long the line was still busy with the reply.
bool SimDevice::Impl::WaitUntil(Clock::time_point deadline) {
  bool watch = config.baud > 0 && pty.IsOpen() && !stoppedReading && !inputSince;
  while (!stop) {
    const auto waitStart = Clock::now();
    const auto left = deadline - waitStart;
    if (left <= Clock::duration::zero()) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                        static_cast<long>(ns % 1'000'000'000)};
    pollfd p[2] = {{wake[0], POLLIN, 0}, {pty.Master(), POLLIN, 0}};
    const auto queued = watch ? runQueue.Waited() : std::chrono::nanoseconds{};
    ::ppoll(p, watch ? 2 : 1, &wait, nullptr);
    if (watch && p[1].revents != 0) {
      // Seen once is enough; a hang-up is left to the main loop.
      if (p[1].revents & POLLIN) NoteInput(waitStart, queued);
      watch = false;
    }
  }
  return true;
}

// Input is waiting, seen by a wait that began at waitStart: it came when the kernel made this
// thread runnable, which is now less the time the thread then waited for a processor.
void SimDevice::Impl::NoteInput(Clock::time_point waitStart, std::chrono::nanoseconds queuedBefore) {
  if (config.baud <= 0 || inputSince) return;
  const auto now = Clock::now();
  const auto queued = std::min<Clock::duration>(runQueue.Waited() - queuedBefore, now - waitStart);
  inputSince = now - std::max<Clock::duration>(queued, Clock::duration::zero());
}

// Writes a reply. With pacing, the reply leaves as a UART with a transmit buffer sends it:
// back to back from the moment it is due (the command in, or the line free of the reply
// before), each piece handed to the tool once the line has carried the bytes before it. The
// schedule is kept on the line's time, so a late wake-up of this thread does not stretch the
// bytes after it.
bool SimDevice::Impl::WriteAll(const Bytes& bytes, Clock::time_point due) {
  std::size_t done = 0;
  auto lineFree = std::max(due, txFree);
  auto handed = Clock::now();
  while (done < bytes.size() && !stop) {
    std::size_t piece = bytes.size() - done;
    if (config.baud > 0) {
      piece = std::min(piece, kPacedChunk);
      if (WaitUntil(lineFree)) return false;
    }
    const ssize_t n = ::write(pty.Master(), bytes.data() + done, piece);
    if (n > 0) {
      handed = Clock::now();
      done += static_cast<std::size_t>(n);
      if (config.baud > 0) lineFree += ByteTime() * n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The tool is not reading: wait for room, or for Stop. The line was idle meanwhile.
    pollfd p[2] = {{pty.Master(), POLLOUT, 0}, {wake[0], POLLIN, 0}};
    ::poll(p, 2, -1);
    lineFree = std::max(lineFree, Clock::now());
  }
  if (config.baud > 0) {
    txFree = lineFree;
    replyLead = lineFree - handed;
    WaitUntil(lineFree);
  }
  return done == bytes.size();
}

// The fault that hits this exchange (the first listed that does); every matching fault
// counts the exchange.
std::optional<Fault> SimDevice::Impl::PickFault(std::uint8_t cls) {
  std::optional<Fault> hit;
  for (ActiveFault& a : faults) {
    if (FaultHits(a, cls) && !hit) hit = a.fault;
  }
  return hit;
}

// What goes on the wire for a reply under a fault: the frame, perhaps with a bad
// checksum, with noise before or after it, or cut in the middle.
static Bytes WireBytes(const Reply& reply, const std::optional<Fault>& fault) {
  if (!fault) return EncodeFrame(reply.replyClass, reply.payload, false);
  Bytes wire = EncodeFrame(reply.replyClass, reply.payload, fault->kind == FaultKind::Corrupt);
  const Bytes junk = Junk(fault->junkBytes);
  switch (fault->kind) {
    case FaultKind::Noise:
      wire.insert(wire.begin(), junk.begin(), junk.end());
      break;
    case FaultKind::Leftovers:
      wire.insert(wire.end(), junk.begin(), junk.end());
      break;
    case FaultKind::HangUp:
      wire.resize(std::max<std::size_t>(1, wire.size() / 2));
      break;
    default:
      break;
  }
  return wire;
}

void SimDevice::Impl::CountExchange(std::uint8_t cls) {
  std::lock_guard lock(mutex);
  ++exchanges[cls];
  ++exchangeTotal;
  changed.notify_all();
}

void SimDevice::Impl::HandleFrame(const ReceivedFrame& frame) {
  transcript.Add({Now(), Direction::Received, frame.Class(), frame.payload, frame.raw,
                  frame.checksumOk});
  if (!frame.checksumOk) return;  // a damaged frame is ignored, as by the real device

  const std::uint8_t cls = frame.Class();
  std::optional<Fault> fault;
  Reply reply;  // REPLY_NAK unless the command is carried out and accepted
  {
    std::lock_guard lock(mutex);
    fault = PickFault(cls);
    const bool lost = fault && (fault->kind == FaultKind::Drop || fault->kind == FaultKind::Refuse ||
                                fault->kind == FaultKind::StopReading);
    if (!lost) reply = HandleCommand(state, cls, frame.payload);
    if (reply.reboot) ++state.reboots;
  }
  if (fault && (fault->kind == FaultKind::Drop || fault->kind == FaultKind::StopReading)) {
    stoppedReading = fault->kind == FaultKind::StopReading;
    CountExchange(cls);
    return;
  }
  // A device answers as soon as the command is in: on the line, when its last byte was.
  auto due = rxReadyAt;
  if (fault && (fault->kind == FaultKind::Delay || fault->kind == FaultKind::HangUp)) {
    const int wait = fault->delayMs >= 0 ? fault->delayMs
                     : fault->kind == FaultKind::Delay ? kDefaultDelayMs : 0;
    if (WaitUntil(Clock::now() + milliseconds(wait))) return;
    due = Clock::now();
  }
  const Bytes wire = WireBytes(reply, fault);
  const bool sumOk = !fault || fault->kind != FaultKind::Corrupt;
  transcript.Add({Now(), Direction::Sent, reply.replyClass, reply.payload, wire, sumOk});
  // Counted before the reply goes out, so a tool that has the reply sees the count.
  CountExchange(cls);
  WriteAll(wire, due);
  if (fault && fault->kind == FaultKind::HangUp) {
    Unplug();
  } else if (reply.reboot && !WaitUntil(Clock::now() + kRebootHangUpDelay)) {
    if (!config.linkAfterRestart.empty()) {
      // The old port name goes away with the device; it comes back under the new one.
      RemoveLink(config.linkPath, lastPath);
      config.linkPath = std::exchange(config.linkAfterRestart, std::string());
    }
    Unplug();
  }
}

void SimDevice::Impl::ReadInput() {
  std::uint8_t buffer[kReadChunk];
  const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    Unplug();  // the pty failed under us: behave as a device that dropped off
    return;
  }
  if (config.baud > 0) {
    // Bytes cannot arrive faster than the line carries them. They are on it from when they
    // reached the device side (when a wait saw them come, else now), shifted by how much
    // earlier than the line would the tool had the reply it answers; bytes that came while the
    // line still carried earlier ones follow those back to back.
    const auto seen = inputSince.value_or(Clock::now());
    const auto lineTime = ByteTime() * n;
    rxReadyAt = std::max(rxReadyAt, seen + replyLead) + lineTime;
    // Whatever the shift, a command is never in sooner than its bytes take from when they came.
    rxReadyAt = std::max(rxReadyAt, seen + lineTime);
    inputSince.reset();
    replyLead = {};
    if (WaitUntil(rxReadyAt)) return;
  }
  for (ssize_t i = 0; i < n && pty.IsOpen() && !stoppedReading && !stop; ++i) {
    if (auto frame = reader.Feed(buffer[i])) HandleFrame(*frame);
  }
}

void SimDevice::Impl::Run() {
  runQueue.Open();
  // The pacing waits are short and many; the kernel's default slack of 50 us on each timed
  // wait would add up to line time a real UART does not spend.
  if (config.baud > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (!stop) {
    if (!pty.IsOpen()) {
      if (WaitUntil(replugAt)) break;
      if (!OpenPty()) replugAt = Clock::now() + config.rebootDelay;
      continue;
    }
    const short events = stoppedReading ? 0 : POLLIN;
    pollfd p[3] = {{pty.Master(), events, 0}, {wake[0], POLLIN, 0},
                   {pty.ClientCloseWatch(), POLLIN, 0}};
    const auto waitStart = Clock::now();
    const auto queued = config.baud > 0 ? runQueue.Waited() : std::chrono::nanoseconds{};
    if (::poll(p, pty.ClientCloseWatch() >= 0 ? 3 : 2, -1) < 0) continue;
    if (p[1].revents) continue;  // Stop was asked for
    if (p[2].revents & POLLIN) pty.ClientClosed();
    if (p[0].revents & POLLIN) {
      NoteInput(waitStart, queued);
      ReadInput();
    } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      Unplug();
    }
  }
}

SimDevice::SimDevice(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

SimDevice::~SimDevice() { Stop(); }

bool SimDevice::Start() {
  Impl& d = *impl_;
  if (d.thread.joinable()) return true;
  if (::pipe2(d.wake, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  d.stop = false;
  d.start = Clock::now();
  d.transcript.OpenFile(d.config.transcriptPath);
  if (!d.OpenPty()) {
    ::close(d.wake[0]);
    ::close(d.wake[1]);
    d.wake[0] = d.wake[1] = -1;
    return false;
  }
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

void SimDevice::Stop() {
  Impl& d = *impl_;
  if (!d.thread.joinable()) return;
  d.stop = true;
  const std::uint8_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(d.wake[1], &one, 1);
  d.thread.join();
  d.pty.Close();
  RemoveLink(d.config.linkPath, d.lastPath);
  ::close(d.wake[0]);
  ::close(d.wake[1]);
  d.wake[0] = d.wake[1] = -1;
  d.transcript.CloseFile();
  std::lock_guard lock(d.mutex);
  d.ptyPath.clear();
}

}  // namespace zentor::sim
