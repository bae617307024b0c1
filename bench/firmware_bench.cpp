// Throughput of the block transfers over a line paced at 115200 baud (8N1: 11,520 bytes/s):
// a 1 MiB firmware image over the firmware channel (2048-byte blocks) and over the store
// channel (512-byte blocks), a 64 KiB logo over the file channel (400-byte blocks, model code
// 0) and the store channel, and 1 MiB of device logs read back (2048-byte blocks). Each run
// talks to the in-process simulator through a real pty and reports the payload rate as a
// fraction of the line's byte rate ("line_fraction").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "config/logo.h"
#include "link/md5.h"
#include "link/xmit.h"
#include "progress/log_retrieval.h"
#include "sim/sim_device.h"

namespace {

using zentor::sim::Bytes;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;
namespace fs = std::filesystem;

constexpr int kBaud = 115200;
constexpr double kLineBytesPerSecond = kBaud / 10.0;  // start, 8 data bits, stop
constexpr std::size_t kPayloadBytes = std::size_t{1} << 20;

Bytes Payload(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
  return bytes;
}

// A scratch folder for packages and log files, removed afterwards.
struct Scratch {
  fs::path path = fs::temp_directory_path() / ("zentor-bench-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(path / "firmware"); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Writes a firmware package named after its tag, version and digest.
void WritePackage(const fs::path& folder, const std::string& tag, const Bytes& content) {
  const fs::path staging = folder / "package.tmp";
  {
    std::ofstream out(staging, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  fs::rename(staging, folder / (tag + "_25_" + GetFileMd5Text(staging.string()) + ".bin"));
}

// A paced simulator and a session connected to it.
struct Bench {
  std::unique_ptr<SimDevice> sim;
  DeviceSession session;

  explicit Bench(SimConfig config) {
    config.baud = kBaud;
    sim = std::make_unique<SimDevice>(std::move(config));
    if (!sim->Start()) return;
    session.Link().SetPortLister(
        [this] { return std::vector<zentor::PortEntry>{{"sim", sim->PtyPath()}}; });
    session.FindDevice();
  }
  bool Connected() const { return session.Link().IsOpen(); }
};

template <typename Work>
double TimeSeconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, double seconds, std::size_t bytes) {
  state.SetIterationTime(seconds);
  state.counters["payload_bytes_per_s"] = static_cast<double>(bytes) / seconds;
  state.counters["line_fraction"] = static_cast<double>(bytes) / seconds / kLineBytesPerSecond;
}

void RunFirmwareUpload(benchmark::State& state, Model model, const char* tag) {
  const Bytes image = Payload(kPayloadBytes);
  for (auto _ : state) {
    Scratch scratch;
    WritePackage(scratch.path / "firmware", tag, image);
    WorkflowOptions options;
    options.FirmwareFolder = (scratch.path / "firmware").string() + "/";
    SimConfig config = SimConfig::ForModel(model);
    config.firmwareVersion = 23;
    Bench bench(config);
    if (!bench.Connected()) {
      state.SkipWithError("the simulator could not be reached");
      return;
    }
    std::int32_t started = 0;
    const double seconds = TimeSeconds([&] { started = CheckFirmware(bench.session, options); });
    if (started == 0 || bench.sim->FirmwareVersion() == 23) {
      state.SkipWithError("the image was not installed");
      return;
    }
    Report(state, seconds, image.size());
  }
}

void BM_FirmwareUploadQv740xr(benchmark::State& state) {
  RunFirmwareUpload(state, Model::QV740XR, "QV740XR");
}

void BM_FirmwareUploadModelCode1(benchmark::State& state) {
  RunFirmwareUpload(state, Model::QV360XR, "QV360XR");
}

// A logo as InstallLogo sends it; the file channel writes into the mounted storage.
void RunLogo(benchmark::State& state, Model model) {
  constexpr std::size_t kLogoBytes = 64 * 1024;
  for (auto _ : state) {
    Scratch scratch;
    const std::string path = (scratch.path / "logo.dg1").string();
    const Bytes logo = Payload(kLogoBytes);
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(logo.data()),
                static_cast<std::streamsize>(logo.size()));
    }
    Bench bench(SimConfig::ForModel(model));
    if (!bench.Connected()) {
      state.SkipWithError("the simulator could not be reached");
      return;
    }
    if (model == Model::QV740XR && !bench.session.Link().RunShellCommand(u"mount /dev/mmcblk0p1 /mnt")) {
      state.SkipWithError("the storage could not be mounted");
      return;
    }
    bool ok = false;
    const double seconds = TimeSeconds([&] { ok = InstallLogo(bench.session, path) == LogoInstall::Installed; });
    if (!ok) {
      state.SkipWithError("the logo was not installed");
      return;
    }
    Report(state, seconds, kLogoBytes);
  }
}

void BM_LogoQv740xr(benchmark::State& state) { RunLogo(state, Model::QV740XR); }
void BM_LogoModelCode1(benchmark::State& state) { RunLogo(state, Model::QV360XR); }

void BM_LogRetrieval(benchmark::State& state) {
  for (auto _ : state) {
    Scratch scratch;
    SimConfig config = SimConfig::ForModel(Model::QV740XR);
    config.logFile0 = Payload(kPayloadBytes);
    config.logFile = Bytes{};
    Bench bench(config);
    if (!bench.Connected()) {
      state.SkipWithError("the simulator could not be reached");
      return;
    }
    const std::string path = (scratch.path / "LOG.txt").string();
    const double seconds = TimeSeconds([&] { RetrieveDeviceLogs(bench.session, path); });
    const auto received = fs::file_size(path);
    if (received != kPayloadBytes) {
      // A FILE_READ reply that takes longer than its time-out ends the file early.
      const std::string why = "the log did not arrive whole: " + std::to_string(received) +
                              " of " + std::to_string(kPayloadBytes) + " bytes";
      state.SkipWithError(why.c_str());
      return;
    }
    Report(state, seconds, kPayloadBytes);
  }
}

}  // namespace

// One transfer of 1 MiB takes about 90 s at this line speed: one iteration each.
BENCHMARK(BM_FirmwareUploadQv740xr)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FirmwareUploadModelCode1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LogoQv740xr)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LogoModelCode1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LogRetrieval)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
