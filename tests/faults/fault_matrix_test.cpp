// The fault matrix: every device workflow, run through the core against the in-process
// simulator, with each of the simulator's fault kinds injected at each of the workflow's
// exchanges in turn. The workflow is first run clean to count its exchanges; then, for every
// exchange index, a fresh device gets the fault at that exchange and the case checks:
//   - the workflow ends (a generous bound from the time-outs of its exchanges: a hang
//     detector, not a timing check);
//   - its result is honest: claimed success only when the device holds exactly what the
//     workflow meant to put there (or the file holds exactly the device's logs), and a
//     failure is said as a failure, never left silent;
//   - no log file with bytes that are not the device's, no configuration written that was
//     not read on this connection (a loaded file excepted), no defaults action after a
//     write that was not acknowledged;
//   - the device, restored, is found and identified again on the same session.
// A slow reply is tried at four delays around the time-out of the exchange it hits (well
// under, just under, just over, well over), each its own test, so that a late answer is met
// on every machine, loaded or not, and not only where the load happens to make it late.
// Each test (one workflow, one fault kind) prints its row of the table and writes it to
// fault-matrix/<workflow>.<fault>.txt in the working folder of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware.h"
#include "config/config_exchange.h"
#include "config/config_file.h"
#include "config/device_actions.h"
#include "link/device_session.h"
#include "link/md5.h"
#include "platform/environment.h"
#include "progress/log_retrieval.h"
#include "sim/sim_device.h"
#include "tests/faults/matrix_support.h"
#include "tests/support/flow_recorder.h"

namespace {

using namespace std::chrono_literals;
using faultmatrix::Silence;
using faultmatrix::SilencePort;
using faultmatrix::TimeoutOf;
using zentor::sim::Direction;
using zentor::sim::Fault;
using zentor::sim::FaultKind;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
using zentor::sim::TranscriptEntry;
using zentor::testing::Bytes;
using zentor::testing::Pattern;
using zentor::testing::ReadBytes;
using zentor::testing::ReportEvent;
using zentor::testing::ReportRecorder;
using zentor::testing::TempFolder;
using zentor::testing::WriteBytes;

// A slow reply comes at one of four delays around the time-out of the exchange it hits, so
// that what a case checks does not hang on how loaded the machine is: well under (half the
// time-out), just under and just over (by kSlowMargin), and well over (the time-out again,
// at most a second more: the answer then comes after the link has drained the line and given
// up on it, while a later command waits for its own answer).
enum class SlowDelay { WellUnder, JustUnder, JustOver, WellOver };
constexpr SlowDelay kAllSlowDelays[] = {SlowDelay::WellUnder, SlowDelay::JustUnder,
                                        SlowDelay::JustOver, SlowDelay::WellOver};
constexpr auto kSlowMargin = 50ms;
constexpr auto kRebootDelay = 100ms;

std::chrono::milliseconds DelayAround(std::chrono::milliseconds timeout, SlowDelay delay) {
  switch (delay) {
    case SlowDelay::WellUnder: return timeout / 2;
    case SlowDelay::JustUnder: return timeout - kSlowMargin;
    case SlowDelay::JustOver: return timeout + kSlowMargin;
    case SlowDelay::WellOver: return timeout + std::min<std::chrono::milliseconds>(timeout, 1s);
  }
  return timeout;
}

const char* SlowDelayName(SlowDelay delay) {
  switch (delay) {
    case SlowDelay::WellUnder: return "well_under";
    case SlowDelay::JustUnder: return "just_under";
    case SlowDelay::JustOver: return "just_over";
    case SlowDelay::WellOver: return "well_over";
  }
  return "";
}

// ---------------------------------------------------------------------------------------
// The bench: a simulator, a session that finds it through a port that ends hopeless waits
// at once, and the folders the workflows take.

struct Bench {
  TempFolder dir{"zentor-faults"};
  std::unique_ptr<SimDevice> sim;
  Silence silence;
  DeviceSession session;
  WorkflowOptions options;
  // Filled by the workflow's setup.
  Bytes logo, image, hwImage, logs;
  std::string logPath, loadPath;
  bool loadsFile = false;

  ConfigRecord got;      // what a configuration read gave
  FirmwareReport firmware;  // what the firmware check said it installed

  Bench() {
    options.FirmwareFolder = dir / "firmware/";
    options.LogosFolder = LogosFolderIn(dir.path());
    std::filesystem::create_directories(dir / "firmware");
    std::filesystem::create_directories(dir / "logos");
    CXmit& link = session.Link();
    link.SetPortLister([this] {
      std::vector<zentor::PortEntry> ports;
      const std::string path = sim ? sim->PtyPath() : std::string();
      if (!path.empty()) ports.push_back({"sim", path});
      return ports;
    });
    link.SetPortOpener([this](const std::string& path) {
      zentor::OpenResult opened = zentor::OpenSerialPort(path);
      if (opened.port) opened.port = std::make_unique<SilencePort>(std::move(opened.port), silence);
      return opened;
    });
  }
  void Create(SimConfig config) {
    config.rebootDelay = kRebootDelay;
    sim = std::make_unique<SimDevice>(std::move(config));
  }
  ~Bench() {
    if (sim) sim->Stop();
  }

  // Finds the device again within a few seconds (it may be restarting).
  bool FindAgain() {
    const auto until = std::chrono::steady_clock::now() + 5s;
    do {
      if (session.FindDevice() != 0) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  std::vector<TranscriptEntry> Received() const {
    std::vector<TranscriptEntry> out;
    for (const TranscriptEntry& e : sim->Transcript())
      if (e.direction == Direction::Received && e.checksumOk) out.push_back(e);
    return out;
  }
};

// What a workflow told its caller.
enum class Claim { Success, Failure, Silent };

struct Run {
  Claim claim = Claim::Silent;
  bool writeAcked = false;  // for the configuration writes: the write was acknowledged
};

// ---------------------------------------------------------------------------------------
// The page's write step, as the settings page does it on its timer: write, read back and,
// when asked for and the write was acknowledged, make the parameters the defaults.

struct PageWrite {
  CXmit::Outcome write = CXmit::Outcome::Lost;
  bool readBackOk = false;
  bool readBackSame = false;
  bool defaultsRun = false;
  bool defaultsStayedUp = false;
  bool defaultsTaken = false;  // the device took every step of the actions
  Bytes sent;
};

PageWrite WriteLikeThePage(DeviceSession& session, ConfigRecord record, bool asDefaults,
                           const std::string& logosFolder) {
  PageWrite out;
  std::uint8_t buffer[kRecordBufferSize] = {};
  const std::uint16_t length = EncodeForDevice(record, SessionLayout(session), buffer);
  out.sent.assign(buffer, buffer + length);
  out.write = WriteDeviceConfig(session, std::span<const std::uint8_t>(buffer, length));
  ConfigRecord back = record;
  out.readBackOk = ReadDeviceConfig(session, back).ok();
  if (out.readBackOk) {
    std::uint8_t again[kRecordBufferSize] = {};
    const std::uint16_t n = EncodeConfigRecord(back, SessionLayout(session), again);
    out.readBackSame = Bytes(again, again + n) == out.sent;
    record = back;
  }
  if (asDefaults && out.write == CXmit::Outcome::Ok) {
    out.defaultsRun = true;
    out.defaultsStayedUp = StoreAsDefaults(session, record, logosFolder, &out.defaultsTaken);
  }
  return out;
}

// A settings page without a window: the record the configuration-file load fills.
class RecordPage final : public PageAccess {
 public:
  ConfigRecord record;
  bool loaded = false, armed = false;
  ConfigRecord& Record() override { return record; }
  void CollectRecord() override {}
  void ShowRecord() override {}
  std::u16string LogoBoxText() override { return record.logoName; }
  void SetRecordLoaded() override { loaded = true; }
  void ArmApplyAsDefault() override { armed = true; }
};

// ---------------------------------------------------------------------------------------
// The workflows.

struct Workflow {
  const char* name;
  Model model;
  bool connectFirst;                                   // found before the faults are armed
  std::function<void(Bench&, SimConfig&)> configure;   // before the simulator starts
  std::function<Run(Bench&, ReportRecorder&)> run;     // on its own thread
  std::function<std::string(Bench&, const Run&)> deviceHolds;  // empty: exactly as meant
};

Bytes AddPackage(Bench& b, const std::string& tag, const std::string& version, Bytes content) {
  const std::string staging = b.dir / "package.tmp";
  WriteBytes(staging, content);
  const std::string digest = GetFileMd5Text(staging);
  std::filesystem::rename(staging, b.dir / ("firmware/" + tag + "_" + version + "_" + digest + ".bin"));
  return content;
}

ConfigRecord DeviceRecord(Bench& b, const ConfigRecord& base = {}) {
  ConfigRecord record = base;
  const Bytes stored = b.sim->StoredRecord();
  DecodeConfigRecord(stored.data(), stored.size(), SessionLayout(b.session), record);
  return record;
}

Run ConfigWrite(Bench& b, bool asDefaults) {
  Run run;
  ConfigRecord record;
  // The page writes only what it read from this device on this connection.
  if (!ReadDeviceConfig(b.session, record).ok()) return {Claim::Failure, false};
  record.frequencyKHz += 8000;
  if (asDefaults) record.logoName = u"brand.dg1";
  const PageWrite w = WriteLikeThePage(b.session, record, asDefaults, b.options.LogosFolder);
  run.writeAcked = w.write == CXmit::Outcome::Ok;
  const bool ok = run.writeAcked && w.readBackOk && w.readBackSame &&
                  (!asDefaults || (w.defaultsStayedUp && w.defaultsTaken));
  run.claim = ok ? Claim::Success : Claim::Failure;
  return run;
}

std::string DefaultsHeld(Bench& b, const Bytes& written) {
  if (b.sim->StoredRecord() != written) return "the record written is not the one held";
  if (b.session.Identity().modelCode == 0) {
    if (!b.sim->DefaultRecordSaved() || b.sim->DefaultRecord() != written)
      return "the defaults are not the record written";
    if (b.sim->FileBytes("/mnt/logo.dg1") != b.logo) return "the logo file is not installed";
    if (b.sim->Mounted()) return "the storage is left mounted";
    if (b.sim->RebootCount() < 1) return "no restart";
  } else if (b.sim->LastStored(0xDD, 0x03) != b.logo) {
    return "the logo is not stored";
  }
  return {};
}

// The record the configuration write meant: the one read with the frequency raised.
Bytes MeantRecord(Bench& b, const Bytes& before, bool asDefaults) {
  ConfigRecord record;
  DecodeConfigRecord(before.data(), before.size(), SessionLayout(b.session), record);
  record.frequencyKHz += 8000;
  if (asDefaults) record.logoName = u"brand.dg1";
  std::uint8_t buffer[kRecordBufferSize] = {};
  const std::uint16_t n = EncodeForDevice(record, SessionLayout(b.session), buffer);
  return Bytes(buffer, buffer + n);
}

ConfigRecord LoadedRecord(RecordLayout layout) {
  ConfigRecord record;
  const Bytes factory = zentor::sim::FactoryRecord(layout == RecordLayout::QV740XR ? 0 : 1);
  DecodeConfigRecord(factory.data(), factory.size(), layout, record);
  record.frequencyKHz = 650000;
  record.serviceName = u"Loaded";
  record.logoName = u"brand.dg1";
  return record;
}

Bytes EncodedLoaded(RecordLayout layout) {
  ConfigRecord record = LoadedRecord(layout);
  std::uint8_t buffer[kRecordBufferSize] = {};
  const std::uint16_t n = EncodeForDevice(record, layout, buffer);
  return Bytes(buffer, buffer + n);
}

const std::vector<Workflow>& Workflows() {
  static const std::vector<Workflow> all = [] {
    std::vector<Workflow> w;
    auto withLogo = [](Bench& b, SimConfig&) {
      b.logo = Pattern(801, 3);
      WriteBytes(b.dir / "logos/brand.dg1", b.logo);
    };

    w.push_back({"connect", Model::QV740XR, false, nullptr,
                 [](Bench& b, ReportRecorder&) {
                   if (b.session.FindDevice() == 0) return Run{Claim::Failure};
                   for (int poll = 0; poll < 2; ++poll)
                     if (b.session.PollDevice() == 0) return Run{Claim::Failure};
                   return Run{Claim::Success};
                 },
                 [](Bench& b, const Run&) -> std::string {
                   const DeviceIdentityBytes& id = b.session.Identity();
                   if (id.firmwareVersion != b.sim->FirmwareVersion() || id.modelCode != 0)
                     return "the identity is not the device's";
                   return {};
                 }});

    w.push_back({"config-read", Model::QV360XR, true, nullptr,
                 [](Bench& b, ReportRecorder&) {
                   const ConfigRead read = ReadDeviceConfig(b.session, b.got);
                   return Run{read.ok() ? Claim::Success : Claim::Failure};
                 },
                 [](Bench& b, const Run&) -> std::string {
                   return b.got == DeviceRecord(b, b.got) ? "" : "the record read is not the device's";
                 }});

    auto configWrite = [](bool asDefaults) {
      return [asDefaults](Bench& b, ReportRecorder&) { return ConfigWrite(b, asDefaults); };
    };
    auto writeHeld = [](bool asDefaults) {
      return [asDefaults](Bench& b, const Run&) -> std::string {
        const Bytes meant = MeantRecord(b, zentor::sim::FactoryRecord(b.session.Identity().modelCode),
                                        asDefaults);
        if (!asDefaults) return b.sim->StoredRecord() == meant ? "" : "the record held is not the one written";
        return DefaultsHeld(b, meant);
      };
    };
    w.push_back({"config-write", Model::QV740XR, true, nullptr, configWrite(false), writeHeld(false)});
    w.push_back({"set-default-qv740xr", Model::QV740XR, true, withLogo, configWrite(true), writeHeld(true)});
    w.push_back({"set-default-qv360xr", Model::QV360XR, true, withLogo, configWrite(true), writeHeld(true)});

    auto load = [](Bench& b, ReportRecorder&) {
      // The page read the device when it connected; the load replaces the page's record.
      RecordPage page;
      if (ReadDeviceConfig(b.session, page.record).ok()) page.SetRecordLoaded();
      LoadConfigurationFrom(page, SessionLayout(b.session), b.loadPath);
      if (!page.armed) return Run{Claim::Failure};
      ConfigRecord record = page.record;
      record.logoName = page.LogoBoxText();
      const PageWrite w = WriteLikeThePage(b.session, record, true, b.options.LogosFolder);
      Run run;
      run.writeAcked = w.write == CXmit::Outcome::Ok;
      run.claim = run.writeAcked && w.readBackOk && w.readBackSame && w.defaultsStayedUp &&
                          w.defaultsTaken
                      ? Claim::Success
                      : Claim::Failure;
      return run;
    };
    auto loadSetup = [withLogo](const char* ext) {
      return [withLogo, ext](Bench& b, SimConfig& c) {
        withLogo(b, c);
        b.loadsFile = true;
        b.loadPath = b.dir / (std::string("setup") + ext);
        WriteBytes(b.loadPath, EncodedLoaded(c.modelCode == 0 ? RecordLayout::QV740XR
                                                              : RecordLayout::QV360XR));
      };
    };
    auto loadHeld = [](Bench& b, const Run&) {
      return DefaultsHeld(b, EncodedLoaded(SessionLayout(b.session)));
    };
    w.push_back({"load-qv740xr", Model::QV740XR, true, loadSetup(".qvc"), load, loadHeld});
    w.push_back({"load-qv360xr", Model::QV360XR, true, loadSetup(".itc"), load, loadHeld});

    // The check's report names what it installed; each image it names must be on the
    // device. A hardware image whose begin the device refused is passed over without a word
    // (it is offered again at the next connection), so the report then names the main image
    // alone. The restart after the installation is sent, but the report does not speak of it.
    auto firmware = [](Bench& b, ReportRecorder&) {
      CheckFirmware(b.session, b.options, &b.firmware);
      if (b.firmware.failed) return Run{Claim::Failure};
      return Run{b.firmware.mainVersion == 25 ? Claim::Success : Claim::Silent};
    };
    w.push_back({"firmware-qv740xr", Model::QV740XR, true,
                 [](Bench& b, SimConfig& c) {
                   c.versionAfterUpgrade = 25;
                   b.image = AddPackage(b, "QV740XR", "25", Pattern(3000, 7));
                 },
                 firmware,
                 [](Bench& b, const Run&) -> std::string {
                   if (b.sim->FirmwareImage() != b.image) return "the image installed is not the package";
                   return {};
                 }});
    w.push_back({"firmware-qv360xr", Model::QV360XR, true,
                 [](Bench& b, SimConfig& c) {
                   c.versionAfterUpgrade = 25;
                   c.hwVersion = 4;
                   b.image = AddPackage(b, "QV360XR", "25", Pattern(600, 7));
                   b.hwImage = AddPackage(b, "ENCFIRM", "05", Pattern(16 + 300, 9));
                 },
                 firmware,
                 [](Bench& b, const Run&) -> std::string {
                   if (b.sim->LastStored(0xDF, 0x03) != b.image) return "the image stored is not the package";
                   if (b.firmware.hwImageVersion == 0) return {};
                   if (b.sim->LastStored(0x00, 0x00) != Bytes(b.hwImage.begin() + 16, b.hwImage.end()))
                     return "the hardware image stored is not the package's";
                   if (b.sim->LastStored(0xDE, 0x03) != Bytes{5}) return "the hardware version is not stored";
                   return {};
                 }});

    w.push_back({"logs", Model::QV740XR, true,
                 [](Bench& b, SimConfig& c) {
                   c.logFile0 = Pattern(3000, 1);
                   c.logFile = Pattern(100, 2);
                   b.logs = *c.logFile0;
                   b.logs.insert(b.logs.end(), c.logFile->begin(), c.logFile->end());
                   b.logPath = b.dir / "LOG_test.txt";
                 },
                 [](Bench& b, ReportRecorder& report) {
                   RetrieveDeviceLogs(b.session, b.logPath);
                   const auto boxes = report.Texts(ReportEvent::Box);
                   if (boxes.size() != 1) return Run{Claim::Silent};
                   if (boxes[0].rfind(u"Logs saved into ", 0) == 0) return Run{Claim::Success};
                   if (boxes[0].rfind(u"Logs partly saved into ", 0) == 0 ||
                       boxes[0].rfind(u"No log could be saved into ", 0) == 0)
                     return Run{Claim::Failure};
                   return Run{Claim::Silent};
                 },
                 [](Bench& b, const Run&) -> std::string {
                   return ReadBytes(b.logPath) == b.logs ? "" : "the file is not the device's logs";
                 }});
    return w;
  }();
  return all;
}

const Workflow& WorkflowNamed(const std::string& name) {
  for (const Workflow& w : Workflows())
    if (name == w.name) return w;
  throw std::runtime_error("no workflow " + name);
}

// ---------------------------------------------------------------------------------------
// One case.

struct CaseResult {
  bool ended = true;
  Claim claim = Claim::Silent;
  std::string problem;  // empty: the case passed
  std::chrono::milliseconds took{0};
  std::size_t exchanges = 0;
  std::vector<std::chrono::milliseconds> timeouts;
};

std::unique_ptr<Bench> MakeBench(const Workflow& w) {
  SimConfig config = SimConfig::ForModel(w.model);
  auto bench = std::make_unique<Bench>();
  if (w.configure) w.configure(*bench, config);
  bench->Create(std::move(config));
  return bench;
}

// The invariants every case keeps, whatever its outcome.
std::string Invariants(Bench& b, const Run& run, const std::vector<TranscriptEntry>& all) {
  // A configuration write only after a read acknowledged on this connection (a loaded
  // file is complete and may be written without one).
  bool readOk = false;
  bool wrote = false;
  bool defaultsAction = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TranscriptEntry& e = all[i];
    if (e.direction == Direction::Sent && e.checksumOk && e.frameClass == REPLY_ACK && i > 0 &&
        all[i - 1].frameClass == CMD_READ_CONFIG)
      readOk = true;
    if (e.direction != Direction::Received || !e.checksumOk) continue;
    if (e.frameClass == CMD_WRITE_CONFIG) {
      wrote = true;
      if (!readOk && !b.loadsFile) return "a configuration was written that was not read";
    }
    if (wrote && (e.frameClass == CMD_SHELL || e.frameClass == CMD_LOGO_PREPARE))
      defaultsAction = true;
  }
  if (defaultsAction && !run.writeAcked) return "defaults actions after a write not acknowledged";
  // A log file holds the device's bytes only: what arrived of the first file, then what
  // arrived of the second.
  if (!b.logPath.empty() && std::filesystem::exists(b.logPath)) {
    const Bytes got = ReadBytes(b.logPath);
    const Bytes first = Pattern(3000, 1), second = Pattern(100, 2);
    bool fits = false;
    for (std::size_t a = 0; a <= std::min(got.size(), first.size()) && !fits; ++a) {
      if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(a), first.begin())) break;
      const std::size_t rest = got.size() - a;
      fits = rest <= second.size() &&
             std::equal(got.begin() + static_cast<std::ptrdiff_t>(a), got.end(), second.begin());
    }
    if (!fits) return "the log file holds bytes that are not the device's logs";
  }
  return {};
}

const char* ClaimName(Claim c) {
  return c == Claim::Success ? "success" : c == Claim::Failure ? "failure" : "silent";
}

// Runs the workflow with the fault (none when kind is empty) at exchange `at`; a slow reply
// comes after `delay`.
CaseResult RunCase(const Workflow& w, std::optional<FaultKind> kind, std::size_t at,
                   std::chrono::milliseconds bound, std::chrono::milliseconds delay = {}) {
  CaseResult result;
  std::unique_ptr<Bench> bench = MakeBench(w);
  Bench& b = *bench;
  if (!b.sim->Start()) {
    result.problem = "the simulator did not start";
    return result;
  }
  if (w.connectFirst && b.session.FindDevice() == 0) {
    result.problem = "no device before the case";
    return result;
  }
  b.sim->ClearTranscript();
  if (kind) {
    Fault fault;
    fault.kind = *kind;
    fault.exchange = static_cast<int>(at);
    if (*kind == FaultKind::Delay) fault.delayMs = static_cast<int>(delay.count());
    b.sim->AddFault(fault);
    b.silence.Arm(b.sim.get(), *kind, at);
  }

  auto task = std::make_shared<std::packaged_task<Run()>>([&w, &b] {
    ReportRecorder report;  // the sinks of this thread
    return w.run(b, report);
  });
  std::future<Run> done = task->get_future();
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([task] { (*task)(); });
  if (done.wait_for(bound) != std::future_status::ready) {
    // A hang: unplugging the device ends every wait on the port.
    result.ended = false;
    b.sim->Stop();
    worker.join();
    result.problem = "did not end within " + std::to_string(bound.count()) + " ms";
    return result;
  }
  worker.join();
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  const Run run = done.get();
  result.claim = run.claim;
  b.silence.Disarm();

  const std::vector<TranscriptEntry> all = b.sim->Transcript();
  for (const TranscriptEntry& e : all) {
    if (e.direction == Direction::Received && e.checksumOk) {
      ++result.exchanges;
      result.timeouts.push_back(TimeoutOf(e));
    }
  }
  if (run.claim == Claim::Silent) {
    result.problem = "the workflow neither succeeded nor said it failed";
  } else if (run.claim == Claim::Success) {
    const std::string held = w.deviceHolds(b, run);
    if (!held.empty()) result.problem = "claimed success, but " + held;
  }
  if (result.problem.empty()) result.problem = Invariants(b, run, all);

  // The next connection: the device restored (re-plugged when it stopped reading) is found
  // and identified on the same session.
  b.sim->ClearFaults();
  if (kind == FaultKind::StopReading) {
    b.sim->Stop();
    b.sim->Start();
  }
  if (result.problem.empty() && !b.FindAgain()) result.problem = "the device is not found again";
  return result;
}

// ---------------------------------------------------------------------------------------
// The matrix: one test per workflow and fault kind (for slow replies, per delay), one case
// per exchange.

struct MatrixParam {
  std::string workflow;
  FaultKind kind;
  SlowDelay delay = SlowDelay::WellUnder;  // slow replies only
};

std::string FaultLabel(const MatrixParam& p) {
  if (p.kind != FaultKind::Delay) return zentor::sim::FaultName(p.kind);
  return std::string("slow_") + SlowDelayName(p.delay);
}

void PrintTo(const MatrixParam& p, std::ostream* os) { *os << p.workflow << " / " << FaultLabel(p); }

class FaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(FaultMatrix, EveryExchange) {
  const Workflow& w = WorkflowNamed(GetParam().workflow);
  const FaultKind kind = GetParam().kind;
  const std::string label = FaultLabel(GetParam());

  // The clean run: it succeeds, leaves the device as meant and gives the exchange count.
  const CaseResult clean = RunCase(w, std::nullopt, 0, 60s);
  ASSERT_TRUE(clean.problem.empty()) << "clean run: " << clean.problem;
  ASSERT_EQ(clean.claim, Claim::Success);
  const std::size_t count = clean.exchanges;
  ASSERT_GT(count, 0u);
  // A hang detector: the time-outs of every exchange of the clean run (a fault can only cut
  // the workflow short or cost one wait), the slow reply, restarts, and a wide margin.
  std::chrono::milliseconds bound = 10s + 2 * kRebootDelay;
  std::chrono::milliseconds longest{0};
  for (auto t : clean.timeouts) {
    bound += 2 * t;
    longest = std::max(longest, DelayAround(t, SlowDelay::WellOver));
  }
  if (kind == FaultKind::Delay) bound += longest;

  int passed = 0, succeeded = 0, failed = 0;
  std::ostringstream details;
  for (std::size_t at = 1; at <= count; ++at) {
    const auto delay = DelayAround(clean.timeouts[at - 1], GetParam().delay);
    const CaseResult c = RunCase(w, kind, at, bound, delay);
    const bool ok = c.ended && c.problem.empty();
    if (ok) {
      ++passed;
      (c.claim == Claim::Success ? succeeded : failed)++;
    }
    details << "  exchange " << at;
    if (kind == FaultKind::Delay) details << " (reply after " << delay.count() << " ms)";
    details << ": " << (ok ? "pass" : "FAIL") << " (" << ClaimName(c.claim) << ", "
            << c.took.count() << " ms" << (c.problem.empty() ? "" : ", " + c.problem) << ")\n";
    EXPECT_TRUE(ok) << w.name << " / " << label << " at exchange " << at << ": " << c.problem;
  }

  std::ostringstream row;
  row << w.name << " | " << label << " | " << count << " | " << passed << "/" << count << " | "
      << succeeded << " | " << failed;
  std::cout << "fault matrix: " << row.str() << "\n" << details.str();
  std::filesystem::create_directories("fault-matrix");
  std::ofstream("fault-matrix/" + std::string(w.name) + "." + label + ".txt")
      << row.str() << "\n" << details.str();
}

std::vector<MatrixParam> AllCases() {
  std::vector<MatrixParam> out;
  for (const Workflow& w : Workflows()) {
    for (FaultKind kind : zentor::sim::kAllFaultKinds) {
      if (kind != FaultKind::Delay) {
        out.push_back({w.name, kind});
        continue;
      }
      for (SlowDelay delay : kAllSlowDelays) out.push_back({w.name, kind, delay});
    }
  }
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<MatrixParam>& info) {
  std::string name = info.param.workflow + "_" + FaultLabel(info.param);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Workflows, FaultMatrix, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
