// zentorctl reaching the simulator through serial device servers on the loopback: ser2net
// (RFC 2217 and raw TCP), python3-serial's RFC 2217 server, and a fault server of ours. The
// same commands through the local pty are the reference: the device must receive the same
// frames, and zentorctl must print and save the same.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "tests/e2e/records.h"
#include "tests/support/ctl_fixture.h"
#include "tests/support/fault_server.h"
#include "tests/support/md5_oracle.h"
#include "tests/support/serial_servers.h"

namespace e2e {
namespace {

using namespace testsupport;

// Payloads where every other byte is 0xFF, telnet's command byte, with the frame bytes the
// link escapes among the rest.
Bytes FfHeavy(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = i % 2 == 0 ? 0xFF : static_cast<std::uint8_t>(i * 13 + seed);
  }
  return out;
}

enum class Via { Local, Ser2netRfc2217, Ser2netRaw, PythonRfc2217 };

const char* ViaName(Via via) {
  switch (via) {
    case Via::Local: return "Local";
    case Via::Ser2netRfc2217: return "Ser2netRfc2217";
    case Via::Ser2netRaw: return "Ser2netRaw";
    case Via::PythonRfc2217: return "PythonRfc2217";
  }
  return "";
}

// One simulator in its own folder and, unless local, the server in front of it.
struct Bench {
  Bench(Via via, const std::vector<std::string>& simArgs) : via(via) {
    sim = std::make_unique<SimProcess>(dir, simArgs);
    if (!sim->started()) return;
    if (via == Via::Ser2netRfc2217 || via == Via::Ser2netRaw) {
      ser2net = std::make_unique<Ser2net>(dir, sim->link());
      ready = ser2net->started();
      port = via == Via::Ser2netRaw ? ser2net->RawName() : ser2net->Rfc2217Name();
    } else if (via == Via::PythonRfc2217) {
      StartPython();
    } else {
      ready = true;
      port = sim->link();
    }
  }
  // Again on the same TCP port when it ran before.
  void StartPython() {
    const int tcpPort = python ? python->port() : 0;
    python.reset();
    python = std::make_unique<PyRfc2217Server>(dir, sim->link(), tcpPort);
    ready = python->started();
    port = python->Name();
  }
  RunResult Ctl(const std::vector<std::string>& args) { return RunCtl(args, dir.path(), port); }

  Via via;
  TempDir dir;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<Ser2net> ser2net;
  std::unique_ptr<PyRfc2217Server> python;
  std::string port;
  bool ready = false;
};

// What one run of the commands gave: per command its exit code and stdout (the port name
// taken out), the files it saved, and every frame the device received.
struct Outcome {
  std::vector<int> exits;
  std::vector<std::string> outs;
  Bytes logs, savedRecord;
  std::vector<Frame> frames;
};

std::string WithoutPort(std::string text, const std::string& port) {
  for (std::size_t at; (at = text.find(port)) != std::string::npos;) text.replace(at, port.size(), "PORT");
  return text;
}

class RemotePortTest : public ::testing::TestWithParam<Via> {
 protected:
  // identify, read --json -o, a JSON write whose values are 0xFF on the wire, a record
  // written as the defaults with a logo full of 0xFF, and the logs (0xFF-heavy too).
  static Outcome Session(Via via) {
    TempDir files;
    WriteBytes(files / "log0.bin", FfHeavy(3000, 1));
    WriteBytes(files / "log.bin", FfHeavy(700, 2));
    Bench bench(via, {"--model", "QV360XR", "--log0", files / "log0.bin", "--log",
                      files / "log.bin"});
    Outcome o;
    EXPECT_TRUE(bench.ready) << ViaName(via);
    if (!bench.ready) return o;
    WriteText(bench.dir / "change.json", R"({"frequencyKHz": 65535, "serviceId": 65535})");
    WriteBytes(bench.dir / "in.itc", RecordBytes(Model::QV360XR));
    std::filesystem::create_directories(bench.dir / "logos");
    WriteBytes(bench.dir / "logos/L.dg1", FfHeavy(1500, 3));
    const std::vector<std::vector<std::string>> commands = {
        {"identify"},
        {"read", "--json", "-o", "read.itc"},
        {"write", "change.json"},
        {"write", "in.itc", "--as-default", "--logos", "logos"},
        {"logs", "-o", "logs.txt"},
    };
    for (const auto& command : commands) {
      const RunResult r = bench.Ctl(command);
      EXPECT_EQ(r.exitCode, kExitOk) << ViaName(via) << " " << command[0] << ": " << r.err;
      o.exits.push_back(r.exitCode);
      o.outs.push_back(WithoutPort(r.out, bench.port));
    }
    o.logs = ReadBytes(bench.dir / "logs.txt");
    o.savedRecord = ReadBytes(bench.dir / "read.itc");
    EXPECT_TRUE(bench.sim->Stop());
    o.frames = bench.sim->Received();
    return o;
  }
};

INSTANTIATE_TEST_SUITE_P(Servers, RemotePortTest,
                         ::testing::Values(Via::Ser2netRfc2217, Via::Ser2netRaw,
                                           Via::PythonRfc2217),
                         [](const auto& info) { return std::string(ViaName(info.param)); });

TEST_P(RemotePortTest, CommandsGiveWhatTheLocalPortGives) {
  static const Outcome local = Session(Via::Local);
  const Outcome remote = Session(GetParam());
  EXPECT_EQ(remote.exits, local.exits);
  EXPECT_EQ(remote.outs, local.outs);
  EXPECT_EQ(remote.logs, local.logs);
  EXPECT_EQ(remote.logs.size(), 3700u);
  EXPECT_EQ(remote.savedRecord, local.savedRecord);
  EXPECT_EQ(remote.frames, local.frames);
}

TEST_P(RemotePortTest, FirmwareUpgradeSendsThePackageAndTheDeviceComesBack) {
  const Bytes image = FfHeavy(6000, 4);
  auto upgrade = [&](Via via) {
    Bench bench(via, {"--model", "QV740XR", "--firmware", "23", "--version-after-upgrade", "25",
                      "--reboot-delay", "50"});
    EXPECT_TRUE(bench.ready);
    std::filesystem::create_directories(bench.dir / "firmware");
    WriteBytes(bench.dir / ("firmware/QV740XR_25_" + Md5Hex(image, HexCase::Upper) + ".bin"),
               image);
    RunResult r;
    if (via == Via::PythonRfc2217) {
      // The example server keeps the pty it opened at start: once the device is back on a
      // new one, the server is started again on it, as one restarts a device server.
      LinkWatch watch(bench.sim->link());
      const pid_t ctl = SpawnCapturing({BinPath("zentorctl"), "firmware"}, bench.dir.path(),
                                       bench.dir / "ctl.out", bench.dir / "ctl.err",
                                       ChildEnvironment(bench.port, {{"XDG_STATE_HOME", bench.dir / "state"}}));
      EXPECT_TRUE(watch.WaitForNewPort());
      bench.StartPython();
      r.exitCode = ExitCode(WaitStatus(ctl));
      r.out = ReadText(bench.dir / "ctl.out");
      r.err = ReadText(bench.dir / "ctl.err");
    } else {
      r = bench.Ctl({"firmware"});
    }
    EXPECT_EQ(r.exitCode, kExitOk) << ViaName(via) << ": " << r.err;
    EXPECT_EQ(r.out, "installed firmware 2.5\nthe device restarts\n");
    EXPECT_TRUE(bench.sim->Stop());
    return WithoutIdentify(bench.sim->Received());
  };
  EXPECT_EQ(upgrade(GetParam()), upgrade(Via::Local));
}

}  // namespace
}  // namespace e2e
