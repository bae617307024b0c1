// Two stations sharing one PostgreSQL record, with the server stopped and started again in
// the middle of their run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tests/record/pg_cluster.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace record {
namespace {

using namespace testsupport;

// One station process serving its own four simulators.
struct Station {
  // Each of the four folders gives one port; ports joins their sim.link paths with ':' and no
  // leading colon, as in A/sim.link:B/sim.link:C/sim.link:D/sim.link.
  explicit Station(const std::string& name) : name(name) {
    for (int i = 0; i < 4; ++i) {
      dirs.push_back(std::make_unique<TempDir>());
      ports += (i ? ":" : "") + (*dirs[i] / "sim.link");
    }
    WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  }
  void Start(const std::string& uri) {
    // With --count 4 the station exits on its own once four devices are served; stdout and stderr
    // go to files in work so the test can poll them, and XDG_STATE_HOME keeps its state inside
    // work.
    pid = SpawnCapturing({BinPath("zentorctl"), "station", "--config", work / "config.json",
                          "--record", uri, "--station", name, "--count", "4"},
                         work.path(), work / "out.txt", work / "err.txt",
                         ChildEnvironment(ports, {{"XDG_STATE_HOME", work / "state"}}));
  }
  void Plug(int i) {
    // The simulator is kept in sims so the device stays plugged until the Station goes away;
    // firmware 30 is what the rows' firmware columns are checked against.
    sims.push_back(std::make_unique<SimProcess>(*dirs[i], std::vector<std::string>{"--firmware", "30"}));
  }
  std::string name;
  TempDir work;
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::string ports;
  // -1 until Start has spawned the station.
  pid_t pid = -1;
};

TEST(PostgresRecord, TwoStationsKeepEveryAttemptOnceThroughAServerRestart) {
  PgCluster pg;
  // PgCluster gives a non-empty reason when it cannot run a server here, and the test is then
  // skipped rather than failed.
  if (!pg.skipReason().empty()) GTEST_SKIP() << pg.skipReason();
  Station a("station-a"), b("station-b");
  a.Start(pg.Uri());
  b.Start(pg.Uri());
  a.Plug(0);
  b.Plug(0);
  // One printed line per station means the first verdict was reached while the server was still
  // up.
  ASSERT_TRUE(WaitForLines(a.work / "out.txt", 1)) << ReadText(a.work / "err.txt");
  ASSERT_TRUE(WaitForLines(b.work / "out.txt", 1)) << ReadText(b.work / "err.txt");

  // The server goes away: the stations keep serving, their rows wait.
  pg.Stop();
  for (int i = 1; i < 3; ++i) {
    // Ports 1 and 2 are served while the server is down; three lines per station show both
    // verdicts were printed anyway.
    a.Plug(i);
    b.Plug(i);
  }
  ASSERT_TRUE(WaitForLines(a.work / "out.txt", 3)) << ReadText(a.work / "err.txt");
  ASSERT_TRUE(WaitForLines(b.work / "out.txt", 3)) << ReadText(b.work / "err.txt");
  // Port 3, plugged after the restart, is each station's fourth device, so both --count 4 runs end
  // by themselves and are reaped below.
  pg.Start();
  a.Plug(3);
  b.Plug(3);
  EXPECT_EQ(ExitCode(WaitStatus(a.pid)), 0) << ReadText(a.work / "err.txt");
  EXPECT_EQ(ExitCode(WaitStatus(b.pid)), 0) << ReadText(b.work / "err.txt");

  for (Station* s : {&a, &b}) {
    SCOPED_TRACE(s->name);
    const std::string err = ReadText(s->work / "err.txt");
    EXPECT_NE(err.find("row(s) wait for the record server"), std::string::npos) << err;
    EXPECT_NE(err.find("the record server answers again"), std::string::npos) << err;
    EXPECT_EQ(Lines(ReadText(s->work / "out.txt")).size(), 4u);
    // Every port of the station once, each row whole.
    const auto rows = Lines(pg.Query(
        "SELECT port, result, operator <> '', tool_version <> '', started_at <> '', "
        "model, device, firmware_before, firmware_after, config_file, length(record_sha256) "
        "FROM attempts WHERE station = '" + s->name + "' ORDER BY port"));
    // The three <> '' columns come back as t, and length(record_sha256) is 64, the hex length of a
    // SHA-256; filtering by station checks each station against its own four rows.
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> ports;
    for (const auto& row : rows) {
      // The port is the text before the first '|'; four rows with four distinct ports means no
      // port was stored twice.
      const std::string port = row.substr(0, row.find('|'));
      ports.insert(port);
      EXPECT_EQ(row, port + "|PASS|t|t|t|QV740XR|00-1A-2B-3C-4D-5E|30|30|config.json|64");
    }
    EXPECT_EQ(ports.size(), 4u);
  }
  // Two stations times four devices gives 8 rows, and 8 distinct attempt_id values show no waiting
  // row was inserted twice after the reconnect.
  EXPECT_EQ(pg.Query("SELECT count(*), count(DISTINCT attempt_id) FROM attempts"), "8|8\n");
  // Both stations set up the same record, yet schema_version holds exactly one row.
  EXPECT_EQ(pg.Query("SELECT version FROM schema_version"), "1\n");

  // The report reads the server as it reads a file.
  const RunResult report = RunCtl({"report", "--record", pg.Uri(), "--format", "csv"},
                                  a.work.path(), {});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  const auto lines = Lines(report.out);
  // A header plus one line per station, since each station's four attempts share a day and
  // firmware; ",30,4,4,0," reads firmware 30, 4 attempts, 4 passed, 0 failed, and station-a comes
  // first.
  ASSERT_EQ(lines.size(), 3u) << report.out;
  EXPECT_EQ(lines[1].rfind("station-a,", 0), 0u);
  EXPECT_NE(lines[1].find(",30,4,4,0,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",30,4,4,0,"), std::string::npos) << lines[2];
}

// Rows a station could not send before it ended are sent by its next run, once.
TEST(PostgresRecord, RowsLeftInTheSpoolAreSentByTheNextRun) {
  PgCluster pg;
  if (!pg.skipReason().empty()) GTEST_SKIP() << pg.skipReason();
  TempDir work, simDir;
  WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  // The server is stopped before the first run, so its one row has nowhere to go but the spool.
  pg.Stop();
  {
    SimProcess sim(simDir, {"--firmware", "30"});
    const RunResult r = RunCtl({"station", "--config", work / "config.json", "--record",
                                pg.Uri(), "--count", "1"},
                               work.path(), sim.link());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("PASS ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("1 row(s) wait for the record server"), std::string::npos) << r.err;
  }
  // The second run uses the same work folder and the same simulator folder, so it finds the
  // spooled row and serves the same device again.
  pg.Start();
  SimProcess sim(simDir, {"--firmware", "30"});
  const RunResult r = RunCtl({"station", "--config", work / "config.json", "--record",
                              pg.Uri(), "--count", "1"},
                             work.path(), sim.link());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Two rows with two attempt ids show the spooled row arrived once; retest sums to 1 because the
  // second attempt is of the device already recorded.
  EXPECT_EQ(pg.Query("SELECT count(*), count(DISTINCT attempt_id), sum(retest::int) FROM attempts"),
            "2|2|1\n");
}

}  // namespace
}  // namespace record
