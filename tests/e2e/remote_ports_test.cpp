// zentorctl reaching the simulator through serial device servers on the loopback: ser2net
// (RFC 2217 and raw TCP), python3-serial's RFC 2217 server, and a fault server of ours. The
// same commands through the local pty are the reference: the device must receive the same
// frames, and zentorctl must print and save the same.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

// The fault server in front of a simulator whose logs are full of 0xFF.
class FaultServerTest : public CtlTest<> {
 protected:
  void SetUp() override {
    WriteBytes(dir / "log0.bin", Bytes(logs.begin(), logs.begin() + 2500));
    WriteBytes(dir / "log.bin", Bytes(logs.begin() + 2500, logs.end()));
    StartSimWith({"--model", "QV740XR", "--log0", dir / "log0.bin", "--log", dir / "log.bin"});
  }
  const Bytes logs = FfHeavy(2600, 5);
};

TEST_F(FaultServerTest, MisbehavingServers) {
  struct Case {
    const char* name;
    ServerFault fault;
    std::vector<std::string> command;
    int exitCode;
    std::string errHas;  // empty: nothing to look for
  };
  const Case cases[] = {
      {"commands between data bytes", ServerFault::CommandsBetweenBytes,
       {"logs", "-o", "logs.txt"}, kExitOk, ""},
      {"slow answers", ServerFault::SlowAnswers, {"logs", "-o", "logs.txt"}, kExitOk, ""},
      {"COM-PORT-OPTION refused", ServerFault::RefuseComPort, {"logs", "-o", "logs.txt"}, kExitOk,
       "refused the COM-PORT-OPTION: used as a raw telnet connection"},
      {"no option answered", ServerFault::Silent, {"logs", "-o", "logs.txt"}, kExitOk,
       "did not answer the COM-PORT-OPTION: used as a raw telnet connection"},
      {"binary mode refused", ServerFault::RefuseAll, {"identify"}, kExitNoDevice,
       "refused telnet binary mode"},
      {"another baud rate confirmed", ServerFault::OtherBaudRate, {"identify"}, kExitNoDevice,
       "cannot set the baud rate to 115200 (it answered 9600)"},
      {"closed in the middle of a reply", ServerFault::CloseMidFrame, {"read"},
       kExitDeviceFailed, "link lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "logs.txt");
    FaultServer server(sim->ptyPath(), c.fault);
    const RunResult r = RunCtl(c.command, dir.path(), server.Name());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.errHas.empty()) EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    if (c.exitCode == kExitOk) EXPECT_EQ(ReadBytes(dir / "logs.txt"), logs);
  }
}

TEST(RemotePortErrors, ConnectionsThatCannotBeMadeNameTheHostAndTheReason) {
  TempDir dir;
  const std::string closed = std::to_string(FreeLoopbackPort());
  struct Case {
    std::string port;
    std::string errHas;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:" + closed, "cannot connect to 127.0.0.1 port " + closed +
                                            ": connection refused"},
      {"socket://[::1]:" + closed, "cannot connect to [::1] port " + closed + ": "},
      {"rfc2217://no-such-host.invalid:4000",
       "cannot connect to no-such-host.invalid port 4000: unknown host name"},
      {"rfc2217://127.0.0.1", "not a network port name: use rfc2217://HOST:PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const RunResult r = RunCtl({"identify", "--port", c.port}, dir.path(), std::nullopt);
    EXPECT_EQ(r.exitCode, kExitNoDevice);
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
}

TEST(RemotePortList, NetworkPortsAreListedInOrderWithLocalOnesAndABusyServerIsSaidSo) {
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  Ser2net ser2net(dir, sim.link());
  ASSERT_TRUE(ser2net.started());
  const std::string missing = dir / "no-such-tty";
  const std::string list = missing + ":" + ser2net.Rfc2217Name();

  const RunResult ports = RunCtl({"ports"}, dir.path(), list);
  EXPECT_EQ(ports.exitCode, kExitOk) << ports.err;
  EXPECT_EQ(ports.out, missing + ": not found\n" + ser2net.Rfc2217Name() + ": available\n");
  const RunResult identify = RunCtl({"identify"}, dir.path(), list);
  EXPECT_EQ(identify.exitCode, kExitOk) << identify.err;
  EXPECT_NE(identify.out.find("port: " + ser2net.Rfc2217Name() + "\n"), std::string::npos);

  // Another client holds the device through the raw accepter. ser2net may still be parting
  // from the last command's connection and refuse it; it then says so and closes.
  int holder = -1;
  std::string lastSaid;
  for (int attempt = 0; attempt < 50 && holder < 0; ++attempt) {
    holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(ser2net.rawPort()));
    ASSERT_EQ(::connect(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    pollfd p{holder, POLLIN, 0};
    if (::poll(&p, 1, 200) != 0) {
      char said[200] = {};
      (void)!::recv(holder, said, sizeof said - 1, 0);
      lastSaid = said;
      ::close(holder);
      holder = -1;
      ::usleep(100 * 1000);
    }
  }
  ASSERT_GE(holder, 0) << lastSaid;
  // A second client of the raw accepter is told that the port is in use.
  const RunResult busy = RunCtl({"identify", "--port", ser2net.RawName()}, dir.path(), list);
  EXPECT_EQ(busy.exitCode, kExitNoDevice);
  EXPECT_NE(busy.err.find(ser2net.RawName() + ": busy: 127.0.0.1 port "), std::string::npos)
      << busy.err;
  // Through the telnet accepter the refusal comes after the option answers, and may be cut
  // off by the connection's reset; the failure names the server all the same.
  const RunResult taken = RunCtl({"identify", "--port", ser2net.Rfc2217Name()}, dir.path(), list);
  ::close(holder);
  EXPECT_EQ(taken.exitCode, kExitNoDevice);
  EXPECT_NE(taken.err.find(ser2net.Rfc2217Name() + ": "), std::string::npos) << taken.err;
}

TEST(RemotePortList, AnIpv6AddressInBracketsIsReached) {
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV360XR"});
  ASSERT_TRUE(sim.started());
  Ser2net ser2net(dir, sim.link(), "::1");
  if (!ser2net.started()) GTEST_SKIP() << "no IPv6 loopback here: " << ReadText(dir / "ser2net.err");
  for (const auto& port : {ser2net.Rfc2217Name(), ser2net.RawName()}) {
    SCOPED_TRACE(port);
    ASSERT_EQ(port.rfind("://[::1]:"), port.find("://"));
    // Listed after a local port, with its own colons.
    const RunResult r = RunCtl({"identify"}, dir.path(), dir / "no-such-tty:" + port);
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_NE(r.out.find("port: " + port + "\nfirmware version: 23\n"), std::string::npos) << r.out;
  }
}

TEST(RemotePortDoctor, EachStepIsCheckedUntilOneFails) {
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV740XR", "--firmware", "23"});
  ASSERT_TRUE(sim.started());
  Ser2net ser2net(dir, sim.link());
  ASSERT_TRUE(ser2net.started());
  const std::string closed = "socket://127.0.0.1:" + std::to_string(FreeLoopbackPort());
  const RunResult r = RunCtl({"doctor"}, dir.path(),
                             ser2net.Rfc2217Name() + ":" + closed + ":rfc2217://nowhere.invalid:1");
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  const std::string good = ser2net.Rfc2217Name() +
                           "\n  name resolves: yes\n  server accepts: yes\n"
                           "  negotiation answers: yes\n  identify works: yes (QV740XR, firmware "
                           "23)\n  can be used: yes\n";
  EXPECT_NE(r.out.find(good), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(closed + "\n  name resolves: yes\n  server accepts: no (cannot connect"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("rfc2217://nowhere.invalid:1\n  name resolves: no"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;

  const RunResult json = RunCtl({"doctor", "--json"}, dir.path(), closed);
  EXPECT_EQ(json.exitCode, kExitNoDevice) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["ports"].size(), 1u) << json.out;
  const auto& port = doc["ports"][0];
  EXPECT_EQ(port["path"], closed);
  EXPECT_EQ(port["usable"], false);
  EXPECT_EQ(port["checks"]["nameResolves"]["ok"], true);
  EXPECT_EQ(port["checks"]["serverAccepts"]["ok"], false);
  EXPECT_FALSE(port["checks"].contains("identifyWorks"));
  EXPECT_EQ(port["problems"][0]["problem"], "refused");
}

// The station and --all take the network ports listed with the local ones: two devices behind
// ser2net (one through RFC 2217, one raw) and one on its local pty.
TEST(RemotePortMany, StationAndAllServeNetworkAndLocalDevicesTogether) {
  TempDir work, dirA, dirB, dirC;
  const Bytes image = FfHeavy(8000, 6);
  std::filesystem::create_directories(work / "firmware");
  WriteBytes(work / ("firmware/QV740XR_25_" + Md5Hex(image) + ".bin"), image);
  WriteText(work / "config.json", R"({"frequencyKHz": 65535})");
  const std::vector<std::string> simArgs{"--model", "QV740XR", "--firmware", "23",
                                         "--version-after-upgrade", "25", "--reboot-delay", "50"};
  SimProcess a(dirA, simArgs), b(dirB, simArgs), c(dirC, simArgs);
  ASSERT_TRUE(a.started() && b.started() && c.started());
  Ser2net serverA(dirA, a.link()), serverB(dirB, b.link());
  ASSERT_TRUE(serverA.started() && serverB.started());
  const std::vector<std::string> ports{serverA.Rfc2217Name(), serverB.RawName(), c.link()};
  const std::string list = ports[0] + ":" + ports[1] + ":" + ports[2];

  const RunResult all = RunCtl({"identify", "--all"}, work.path(), list);
  EXPECT_EQ(all.exitCode, kExitOk) << all.err;
  for (const auto& port : ports) EXPECT_NE(all.out.find(port), std::string::npos) << all.out;

  const RunResult r =
      RunCtl({"station", "--config", work / "config.json", "--count", "3"}, work.path(), list);
  EXPECT_EQ(r.exitCode, kExitOk) << r.out << r.err;
  const auto lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 3u) << r.out;
  for (const auto& port : ports) {
    EXPECT_NE(r.out.find("PASS " + port + " QV740XR firmware 23 -> 25"), std::string::npos)
        << port << "\n" << r.out << r.err;
  }
  for (SimProcess* sim : {&a, &b, &c}) {
    EXPECT_TRUE(sim->Stop());
    EXPECT_EQ(sim->ReceivedFrames("C0"), 2 + 4) << "begin, 4 blocks of 2048, commit";
  }
}

}  // namespace
}  // namespace e2e
