// zentorctl station against simulators that appear one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/e2e/records.h"
#include "tests/support/md5_oracle.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace e2e {
namespace {

using namespace testsupport;

namespace fs = std::filesystem;

TEST(Station, ServesEachNewDeviceOnceAndReportsPassOrFail) {
  TempDir work;
  Bytes image(20000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  fs::create_directories(work / "firmware");
  WriteBytes(work / ("firmware/QV740XR_25_" + Md5Hex(image) + ".bin"), image);
  WriteText(work / "config.json", R"({"frequencyKHz": 700000})");

  // The first has older firmware, the second refuses the write, the third is plain; the
  // first stays plugged in the whole time.
  const std::vector<std::vector<std::string>> simArgs{
      {"--firmware", "23", "--version-after-upgrade", "25", "--reboot-delay", "50"},
      {"--firmware", "30", "--fault", "refuse:class=0x50"},
      {"--firmware", "30"},
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::string ports;
  for (std::size_t i = 0; i < simArgs.size(); ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    ports += (i ? ":" : "") + (*dirs[i] / "sim.link");
  }
  std::vector<std::unique_ptr<SimProcess>> sims(simArgs.size());
  std::thread plugger([&] {
    for (std::size_t i = 0; i < simArgs.size(); ++i) {
      std::vector<std::string> args{"--model", "QV740XR"};
      args.insert(args.end(), simArgs[i].begin(), simArgs[i].end());
      sims[i] = std::make_unique<SimProcess>(*dirs[i], args);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
  });
  const RunResult r = RunCtl({"station", "--config", work / "config.json", "--report",
                              work / "report.csv", "--count", "3"},
                             work.path(), ports);
  plugger.join();

  EXPECT_EQ(r.exitCode, 4) << r.err;
  // Lines and rows come in the order the devices finish.
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out << r.err;
  auto lineOf = [&](const std::string& port) {
    for (const auto& line : lines) {
      if (line.find(" " + port + " ") != std::string::npos) return line;
    }
    return std::string();
  };
  EXPECT_EQ(lineOf(sims[0]->link()),
            "PASS " + sims[0]->link() + " QV740XR firmware 23 -> 25 mac 00-1A-2B-3C-4D-5E");
  const std::string refused = lineOf(sims[1]->link());
  EXPECT_EQ(refused.rfind("FAIL " + sims[1]->link() + " QV740XR firmware 30 -> 30", 0), 0u)
      << refused;
  EXPECT_NE(refused.find(": the device refused CMD_WRITE_CONFIG"), std::string::npos) << refused;
  EXPECT_EQ(lineOf(sims[2]->link()).rfind("PASS ", 0), 0u) << r.out;

  const auto rows = Lines(ReadText(work / "report.csv"));
  ASSERT_EQ(rows.size(), 4u);
  // Today's columns first, the production record's after them.
  EXPECT_EQ(rows[0].rfind("time,port,result,model,firmware_before,firmware_after,mac,reason,", 0),
            0u)
      << rows[0];
  int passRows = 0, failRows = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    passRows += rows[i].find(",PASS,") != std::string::npos;
    failRows += rows[i].find(",FAIL,") != std::string::npos;
  }
  EXPECT_EQ(passRows, 2);
  EXPECT_EQ(failRows, 1);
  EXPECT_NE(ReadText(work / "report.csv")
                .find("," + sims[0]->link() + ",PASS,QV740XR,23,25,00-1A-2B-3C-4D-5E,,"),
            std::string::npos);

  for (std::size_t i = 0; i < sims.size(); ++i) {
    ASSERT_TRUE(sims[i]->Stop());
    // Served once: one configuration write each.
    EXPECT_EQ(sims[i]->ReceivedFrames("50"), 1) << i;
  }
}

// A device that comes back under another port name after its firmware installation is
// the same device's run, not a new one, also when its count is reached long before the
// restart: the line rate makes the transfer outlast many scans.
TEST(Station, ADeviceThatRestartsOnAnotherPortIsFollowedThere) {
  TempDir work, simDir;
  Bytes image(20000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 3);
  fs::create_directories(work / "firmware");
  WriteBytes(work / ("firmware/QV740XR_25_" + Md5Hex(image) + ".bin"), image);
  WriteText(work / "config.json", R"({"frequencyKHz": 700000})");
  const std::string after = simDir / "after.link";
  SimProcess sim(simDir, {"--firmware", "23", "--version-after-upgrade", "25", "--reboot-delay",
                          "50", "--link-after-restart", after, "--baud", "115200"});
  const RunResult r = RunCtl({"station", "--config", work / "config.json", "--count", "1"},
                             work.path(), sim.link() + ":" + after);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
  EXPECT_EQ(lines[0], "PASS " + sim.link() + " QV740XR firmware 23 -> 25 mac 00-1A-2B-3C-4D-5E"
                      " restarted on " + after);
  EXPECT_NE(r.err.find("station served 1 device(s), 0 failed"), std::string::npos) << r.err;
  ASSERT_TRUE(sim.Stop());
  EXPECT_EQ(sim.ReceivedFrames("50"), 1);
}

TEST(Station, ADeviceUnpluggedAndPluggedAgainIsServedAgainAndCtrlCStopsTheStation) {
  TempDir work, simDir;
  WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  std::unique_ptr<SimProcess> sim;
  std::thread plugger([&] {
    sim = std::make_unique<SimProcess>(simDir, std::vector<std::string>{"--firmware", "30"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sim->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // unplugged for a while
    sim = std::make_unique<SimProcess>(simDir, std::vector<std::string>{"--firmware", "30"});
  });
  // Ctrl-C after six seconds; the station ends as it would by itself.
  const RunResult r =
      e2e::Run({"/usr/bin/timeout", "--preserve-status", "-s", "INT", "6", BinPath("zentorctl"),
           "station", "--config", work / "config.json", "--report", work / "report.csv"},
          work.path(), simDir / "sim.link", {{"XDG_STATE_HOME", work / "state"}});
  plugger.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  for (const auto& line : lines) EXPECT_EQ(line.rfind("PASS " + sim->link(), 0), 0u) << line;
  EXPECT_EQ(Lines(ReadText(work / "report.csv")).size(), 3u);
  EXPECT_NE(r.err.find("station served 2 device(s), 0 failed"), std::string::npos) << r.err;
}

// One firmware verdict for both commands: the station fails the device, with the reason in
// its line and in its report row, and `zentorctl firmware` fails with the same reason, for
// every way the firmware may not take; an upgrade that takes passes both.
TEST(Station, FirmwareVerdictIsTheSameForTheStationAndTheFirmwareCommand) {
  Bytes image(6000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 5 + 2);
  Bytes other = image;
  other[0] ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;  // after --model QV740XR --firmware 23
    enum { Good, WrongDigest, TooLarge } package;
    int firmwareExit;      // of zentorctl firmware
    const char* after;     // the version the station finds after its work
    const char* reason;    // empty: PASS
  };
  const Case cases[] = {
      {"upgrade takes", {"--version-after-upgrade", "25"}, Case::Good, 0, "25", ""},
      // The device is gone for longer than the look for it takes to fail a few times; its
      // port name goes with it, as a pty left behind may be another device's by then.
      {"upgrade takes, slow restart",
       {"--version-after-upgrade", "25", "--reboot-delay", "1500", "--unlink-while-unplugged"},
       Case::Good, 0, "25", ""},
      {"version unchanged, slow restart",
       {"--version-after-upgrade", "23", "--reboot-delay", "1500", "--unlink-while-unplugged"},
       Case::Good, 4, "23",
       "the firmware did not take: the device came back with firmware 2.3, not the package's "
       "2.5"},
      {"version unchanged after the upgrade", {"--version-after-upgrade", "23"}, Case::Good, 4,
       "23",
       "the firmware did not take: the device came back with firmware 2.3, not the package's "
       "2.5"},
      {"another version after the upgrade", {"--version-after-upgrade", "24"}, Case::Good, 4,
       "24",
       "the firmware did not take: the device came back with firmware 2.4, not the package's "
       "2.5"},
      // Named with the package's file and both digests (checked below).
      {"wrong digest", {}, Case::WrongDigest, 2, "23",
       ".bin was not installed: its content does not match the MD5 digest in its name"},
      {"package too large", {}, Case::TooLarge, 2, "23",
       "a package was not installed: it is larger than the device can take"},
      {"restart refused", {"--fault", "refuse:class=0x20"}, Case::Good, 4, "23",
       "the restart after the installation failed: the device refused the restart command or "
       "did not answer it; restart the device by hand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    fs::create_directories(work / "firmware");
    if (c.package == Case::TooLarge) {
      // Over the 24-bit block offsets of the QV740XR's firmware channel; sparse, never read.
      std::ofstream out(work / ("firmware/QV740XR_25_" + std::string(32, 'A') + ".bin"),
                        std::ios::binary);
      out.seekp(static_cast<std::streamoff>(std::uint64_t{1} << 24));
      out.put('\0');
    } else {
      WriteBytes(work / ("firmware/QV740XR_25_" +
                         Md5Hex(c.package == Case::WrongDigest ? other : image) + ".bin"),
                 image);
    }
    WriteText(work / "config.json", R"({"frequencyKHz": 700000})");
    std::vector<std::string> simArgs{"--model", "QV740XR", "--firmware", "23", "--reboot-delay",
                                     "50"};
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    const bool pass = std::string(c.reason).empty();

    {
      TempDir simDir;
      SimProcess sim(simDir, simArgs);
      ASSERT_TRUE(sim.started());
      const RunResult r = RunCtl({"firmware"}, work.path(), sim.link());
      EXPECT_EQ(r.exitCode, c.firmwareExit) << r.err;
      if (!pass) EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      if (c.package == Case::WrongDigest) {
        EXPECT_NE(r.err.find("/QV740XR_25_" + Md5Hex(other) + ".bin was not installed"),
                  std::string::npos)
            << r.err;
      }
    }

    TempDir simDir;
    SimProcess sim(simDir, simArgs);
    ASSERT_TRUE(sim.started());
    const RunResult r = RunCtl({"station", "--config", work / "config.json", "--report",
                                work / "report.csv", "--count", "1"},
                               work.path(), sim.link());
    EXPECT_EQ(r.exitCode, pass ? 0 : 4) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
    const std::string head = std::string(pass ? "PASS " : "FAIL ") + sim.link() +
                             " QV740XR firmware 23 -> " + c.after + " mac 00-1A-2B-3C-4D-5E";
    EXPECT_EQ(lines[0].rfind(pass ? head : head + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    const auto rows = Lines(ReadText(work / "report.csv"));
    ASSERT_EQ(rows.size(), 2u);
    const std::string cells = std::string(pass ? ",PASS," : ",FAIL,") + "QV740XR,23," + c.after +
                              ",00-1A-2B-3C-4D-5E,";
    EXPECT_NE(rows[1].find(cells), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(c.reason), std::string::npos) << rows[1];
    // The row names the package whose transfer began, with its MD5, and the step that failed.
    const std::string package = "QV740XR_25_" + Md5Hex(image) + ".bin," + Md5Hex(image) + ",";
    EXPECT_EQ(rows[1].find(package) != std::string::npos, c.package == Case::Good) << rows[1];
    if (!pass) EXPECT_NE(rows[1].find(",firmware,"), std::string::npos) << rows[1];
    ASSERT_TRUE(sim.Stop());
    // A device whose firmware did not take is not configured.
    EXPECT_EQ(sim.ReceivedFrames("50"), pass ? 1 : 0);
  }
}

// Two devices at once in a pipe: every line of their work is whole and carries its port,
// the firmware's steps and a line at every tenth of the transfer included.
TEST(Station, SeveralDevicesInAPipeGiveWholeLinesWithTheirPorts) {
  TempDir work, simDirA, simDirB;
  Bytes image(40000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  fs::create_directories(work / "firmware");
  WriteBytes(work / ("firmware/QV740XR_25_" + Md5Hex(image) + ".bin"), image);
  WriteText(work / "config.json", R"({"frequencyKHz": 700000})");
  const std::vector<std::string> simArgs{"--firmware", "23", "--version-after-upgrade", "25",
                                         "--reboot-delay", "50"};
  SimProcess a(simDirA, simArgs), b(simDirB, simArgs);
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(b.started());
  const RunResult r = RunCtl({"station", "--config", work / "config.json", "--count", "2"},
                             work.path(), a.link() + ":" + b.link());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
  EXPECT_EQ(r.err.find('\033'), std::string::npos);
  for (const std::string& port : {a.link(), b.link()}) {
    SCOPED_TRACE(port);
    for (const char* seen : {": upgrade to release  2.5", ": WAIT. DO NOT POWER OFF",
                             ": Rebooting", ": upgrade to release  2.5 50%",
                             ": upgrade to release  2.5 100%"}) {
      EXPECT_NE(r.err.find("\n" + port + seen), std::string::npos) << seen << "\n" << r.err;
    }
  }
  // No line of the devices' work is without its port.
  for (const std::string& line : Lines(r.err)) {
    if (line.rfind("zentorctl: station", 0) == 0) continue;
    EXPECT_TRUE(line.rfind(a.link() + ": ", 0) == 0 || line.rfind(b.link() + ": ", 0) == 0)
        << line;
  }
}

// A count that is no number of devices is refused in words, not with a range of doubles.
TEST(Station, ACountBelowOneIsRefusedReadably) {
  TempDir work;
  WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  for (const char* count : {"0", "-3", "many"}) {
    SCOPED_TRACE(count);
    const RunResult r = RunCtl({"station", "--config", work / "config.json", "--count", count},
                               work.path(), std::nullopt);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--count: a whole number of devices, 1 or more (leave --count out to "
                         "serve devices until Ctrl-C)"),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.err.size(), 300u) << r.err;
  }
}

}  // namespace
}  // namespace e2e
