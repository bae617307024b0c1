// The station's production record in a SQLite file, its CSV report and its hooks, against
// simulators.
#include <gtest/gtest.h>
#include <signal.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace record {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;

using Row = std::map<std::string, std::string>;

// Lowercase hex of the SHA-256 of bytes, two digits per digest byte, so 32 bytes give 64
// characters; two holds the two digits and the terminating NUL.
std::string Sha256(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Every row of the record's attempts table, oldest first.
std::vector<Row> ReadRecord(const std::string& path, std::string* integrity = nullptr) {
  sqlite3* db = nullptr;
  std::vector<Row> rows;
  // A failed open still leaves a handle to close, so db is closed on this path too; the caller
  // then gets no rows and the test is marked failed.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  // Runs sql and hands each result row to each; a statement that does not prepare is recorded as a
  // failure and yields nothing.
  auto query = [&](const char* sql, auto each) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db);
      return;
    }
    while (sqlite3_step(s) == SQLITE_ROW) each(s);
    sqlite3_finalize(s);
  };
  if (integrity) {
    query("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
      *integrity = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    });
  }
  // Every column is read as text under its name, with NULL turned into an empty string so row.at
  // works for every column; started_at order is the text order of the timestamps.
  query("SELECT * FROM attempts ORDER BY started_at", [&](sqlite3_stmt* s) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const unsigned char* text = sqlite3_column_text(s, i);
      row[sqlite3_column_name(s, i)] = text ? reinterpret_cast<const char*>(text) : "";
    }
    rows.push_back(row);
  });
  sqlite3_close(db);
  return rows;
}

TEST(ProductionRecord, EachAttemptIsOneRowWithItsFieldsAndARetestIsMarked) {
  // simA serves a device that passes, simB one whose fault makes it refuse; both are ports of a
  // single run with --count 2.
  TempDir work, simA, simB;
  WriteText(work / "line4.json", R"({"frequencyKHz": 700000})");
  const std::string db = work / "production.db";
  std::string written;  // the SHA-256 of the record the passed device holds
  {
    SimProcess pass(simA, {"--firmware", "30", "--hw-version", "7"});
    SimProcess refuse(simB, {"--firmware", "30", "--fault", "refuse:class=0x50"});
    // Times carry the station's own offset from UTC, here a half-hour one.
    const RunResult r =
        RunCtl({"station", "--config", work / "line4.json", "--record", db, "--station", "st-1",
                "--operator", "ana", "--count", "2"},
               work.path(), pass.link() + ":" + refuse.link(), {{"TZ", "Asia/Kolkata"}});
    // Exit 4, the device-failed code, because one of the two attempts failed.
    EXPECT_EQ(r.exitCode, 4) << r.err;
    // The passing simulator is stopped first and then asked for the record it saved, whose hash
    // the PASS row must carry.
    ASSERT_TRUE(pass.Stop());
    written = Sha256(pass.SavedRecord());
  }
  std::string integrity;
  auto rows = ReadRecord(db, &integrity);
  EXPECT_EQ(integrity, "ok");
  ASSERT_EQ(rows.size(), 2u);
  // A version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Three-digit milliseconds and the +05:30 offset that the TZ given to the run produces.
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+05:30)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at("port"));
    EXPECT_TRUE(std::regex_match(row.at("attempt_id"), uuid)) << row.at("attempt_id");
    EXPECT_TRUE(std::regex_match(row.at("started_at"), iso)) << row.at("started_at");
    EXPECT_TRUE(std::regex_match(row.at("ended_at"), iso)) << row.at("ended_at");
    // Both times share one format and one offset, so comparing them as strings compares them in
    // time.
    EXPECT_LE(row.at("started_at"), row.at("ended_at"));
    EXPECT_GE(std::stoll(row.at("duration_ms")), 0);
    EXPECT_EQ(row.at("station"), "st-1");
    EXPECT_EQ(row.at("operator"), "ana");
    EXPECT_FALSE(row.at("tool_version").empty());
    EXPECT_EQ(row.at("model"), "QV740XR");
    EXPECT_EQ(row.at("device"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(row.at("firmware_before"), "30");
    EXPECT_EQ(row.at("firmware_after"), "30");
    EXPECT_EQ(row.at("config_file"), "line4.json");
  }
  // The same device (one MAC) twice: whichever came second is a retest.
  EXPECT_EQ(std::stoi(rows[0].at("retest")) + std::stoi(rows[1].at("retest")), 1);
  std::map<std::string, Row> byResult;
  for (const Row& row : rows) byResult[row.at("result")] = row;
  // Keyed by result, two entries prove one PASS and one FAIL row; the FAIL row's failed_step is
  // write, matching the refused CMD_WRITE_CONFIG in its reason.
  ASSERT_EQ(byResult.size(), 2u);
  EXPECT_EQ(byResult["PASS"].at("hardware_version"), "7");
  EXPECT_EQ(byResult["PASS"].at("record_sha256"), written);
  EXPECT_EQ(byResult["PASS"].at("reason"), "");
  EXPECT_NE(byResult["FAIL"].at("reason").find("refused CMD_WRITE_CONFIG"), std::string::npos);
  EXPECT_EQ(byResult["PASS"].at("failed_step"), "");
  EXPECT_EQ(byResult["FAIL"].at("failed_step"), "write");
  EXPECT_EQ(byResult["PASS"].at("package_file"), "");  // no firmware folder: nothing installed

  // Without --record the rows go to the state folder.
  SimProcess again(simA, {"--firmware", "30"});
  const RunResult r = RunCtl({"station", "--config", work / "line4.json", "--count", "1"},
                             work.path(), again.link());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A fresh file of its own under work/state/zentor, so the same device counts as no retest there.
  rows = ReadRecord(work / "state/zentor/production.db");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("retest"), "0");
  EXPECT_EQ(rows[0].at("result"), "PASS");
}

// A station killed outright leaves a record that opens and holds every row whose verdict
// it printed.
TEST(ProductionRecord, AStationKilledMidRunLeavesEveryPrintedVerdictInTheRecord) {
  TempDir work;
  WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::string ports;
  for (int i = 0; i < 4; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    ports += (i ? ":" : "") + (*dirs[i] / "sim.link");
  }
  const std::string db = work / "production.db";
  // No --count: the station keeps serving until it is killed below.
  const pid_t station =
      SpawnCapturing({BinPath("zentorctl"), "station", "--config", work / "config.json",
                      "--record", db},
                     work.path(), work / "out.txt", work / "err.txt",
                     ChildEnvironment(ports, {{"XDG_STATE_HOME", work / "state"}}));
  std::vector<std::unique_ptr<SimProcess>> sims;
  // Only the first two ports get a device before the wait for two printed verdicts.
  for (int i = 0; i < 2; ++i) {
    sims.push_back(std::make_unique<SimProcess>(*dirs[i], std::vector<std::string>{}));
  }
  ASSERT_TRUE(WaitForLines(work / "out.txt", 2)) << ReadText(work / "err.txt");
  // Two more devices plugged in, and the station killed while it may be serving them.
  for (int i = 2; i < 4; ++i) {
    sims.push_back(std::make_unique<SimProcess>(*dirs[i], std::vector<std::string>{}));
  }
  // SIGKILL gives the station no chance to tidy up; WaitStatus reaps it before the files are read.
  kill(station, SIGKILL);
  WaitStatus(station);
  const auto printed = Lines(ReadText(work / "out.txt"));
  ASSERT_GE(printed.size(), 2u);
  // Every device here passes, so each printed line must start with PASS.
  for (const auto& line : printed) EXPECT_EQ(line.rfind("PASS ", 0), 0u) << line;
  std::string integrity;
  const auto rows = ReadRecord(db, &integrity);
  EXPECT_EQ(integrity, "ok");
  // The record may hold rows whose verdict was not printed before the kill, hence at least and not
  // equal.
  ASSERT_GE(rows.size(), printed.size());
  for (const auto& line : printed) {
    bool found = false;
    for (const Row& row : rows) {
      // A printed line matches a row when it starts with the row's result, a space, its port and a
      // space.
      found |= line.rfind(row.at("result") + " " + row.at("port") + " ", 0) == 0;
    }
    EXPECT_TRUE(found) << line;
  }
}

// One way to hand --report something that is not a regular file: what names it in the trace, and
// make creates it in the given folder and returns the path.
struct RefusedReport {
  const char* what;
  std::function<std::string(const TempDir&)> make;  // gives the path to pass
};

// A report that is no regular file is refused before any device is served.
TEST(ProductionRecord, AReportThatIsNoFileIsRefusedBeforeAnyDevice) {
  // A FIFO and a folder made fresh in each case's work folder, and the system's /dev/null
  // character device.
  const std::vector<RefusedReport> cases{
      {"a FIFO", [](const TempDir& d) { mkfifo((d / "fifo").c_str(), 0600); return d / "fifo"; }},
      {"a folder", [](const TempDir& d) { fs::create_directory(d / "dir"); return d / "dir"; }},
      {"a device", [](const TempDir&) { return std::string("/dev/null"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work, simDir;
    WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
    SimProcess sim(simDir, {});
    const RunResult r = RunCtl({"station", "--config", work / "config.json", "--report",
                                c.make(work), "--count", "1"},
                               work.path(), sim.link());
    // Exit 1 is the local-failure code; empty stdout and nothing but identification reaching the
    // simulator show no device was served.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(sim.Stop());
    EXPECT_TRUE(WithoutIdentify(sim.Received()).empty());
  }
}

// A row that cannot be written stops the station: exit 1, and no PASS for that device.
// The file size limit makes the write fail as a full disk would.
TEST(ProductionRecord, AReportRowThatCannotBeWrittenStopsTheStationWithoutAPass) {
  TempDir work, simDir;
  WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  // The report starts with 102300 '#' bytes and a line break, so it already lies close to the size
  // limit set below and the next row cannot fit.
  WriteText(work / "report.csv", std::string(102300, '#') + "\n");
  SimProcess sim(simDir, {});
  // The shell ignores SIGXFSZ, so going over the limit makes the write fail with an error instead
  // of killing the station, then execs zentorctl with the limit in force; "sh" fills $0.
  const RunResult r = testsupport::Run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 200; exec \"$@\"", "sh",
                           BinPath("zentorctl"), "station", "--config", work / "config.json",
                           "--report", work / "report.csv", "--record", work / "p.db"},
                          work.path(), sim.link(), {{"XDG_STATE_HOME", work / "state"}});
  // No --count: the failed report write alone ends the run, with exit 1 and no PASS printed.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.find("PASS"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the report could not be written"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the station stops"), std::string::npos) << r.err;
}

// Cells a spreadsheet would take for a formula are shown as text; a report cut short
// without its last line break gets the next row on a line of its own.
TEST(ProductionRecord, TheReportNeutralisesFormulasAndStartsEachRowOnItsOwnLine) {
  TempDir work, simDir;
  // The config name starts with '=', the port's symlink with '@', the operator with '-' and the
  // station with '+', each a character that makes a spreadsheet read a cell as a formula.
  WriteText(work / "=1+2.json", R"({"serviceName": "Line 4"})");
  SimProcess sim(simDir, {"--firmware", "30"});
  fs::create_symlink(sim.link(), work / "@port");
  const std::string header =
      "time,port,result,model,firmware_before,firmware_after,mac,reason\n";
  // An existing report with the first eight columns only, whose last row has no final line break.
  WriteText(work / "report.csv", header + "2026-01-01T00:00:00Z,x,PASS,QV740XR,30,30,m,");
  const RunResult r = RunCtl({"station", "--config", "=1+2.json", "--report", "report.csv",
                              "--count", "1", "--operator", "-ops", "--station", "+s"},
                             work.path(), "@port");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto rows = Lines(ReadText(work / "report.csv"));
  // Header, the old row unchanged, and the new row on a line of its own: three lines.
  ASSERT_EQ(rows.size(), 3u) << ReadText(work / "report.csv");
  EXPECT_EQ(rows[1], "2026-01-01T00:00:00Z,x,PASS,QV740XR,30,30,m,");
  // The file began with the first eight columns only: it keeps them.
  EXPECT_NE(rows[2].find(",'@port,PASS,QV740XR,30,30,00-1A-2B-3C-4D-5E,"), std::string::npos)
      << rows[2];

  // A new report has every column; the names and the file name are neutralised.
  const RunResult again = RunCtl({"station", "--config", "=1+2.json", "--report", "new.csv",
                                  "--count", "1", "--operator", "-ops", "--station", "+s"},
                                 work.path(), "@port");
  (void)again;
  // The second run's result is not checked, only the file it leaves; a new file gets the full
  // header and the neutralised cells carry a leading apostrophe, so +s becomes '+s.
  const auto fresh = Lines(ReadText(work / "new.csv"));
  ASSERT_EQ(fresh.size(), 2u);
  // The old header without its line break is the prefix of the new one, followed by attempt_id,
  // station and operator.
  EXPECT_EQ(fresh[0].rfind(header.substr(0, header.size() - 1) + ",attempt_id,station,operator,", 0), 0u);
  EXPECT_NE(fresh[1].find(",'+s,'-ops,"), std::string::npos) << fresh[1];
  EXPECT_NE(fresh[1].find(",'=1+2.json,"), std::string::npos) << fresh[1];
}

// The hooks run after the row is kept, with its fields; their failure or time-out is
// noted and the verdict stands.
TEST(ProductionRecord, HooksSeeTheRowAndNeverChangeTheVerdict) {
  struct Case {
    const char* what;
    std::vector<std::string> simArgs;
    std::vector<std::string> hook;
    int exitCode;
    const char* note;  // on stderr, or empty
  };
  // Each case gives simulator arguments, hook options, the expected exit code and a note to find
  // on stderr, where an empty note means stderr is not checked.
  const std::vector<Case> cases{
      {"a pass hook that succeeds", {},
       {"--on-pass", "echo \"$ZENTOR_RESULT $ZENTOR_DEVICE $ZENTOR_ATTEMPT_ID\" > hook.txt"}, 0, ""},
      {"a pass hook that fails", {}, {"--on-pass", "exit 3"}, 0,
       "the --on-pass command failed (exit status 3); the verdict stands"},
      {"a pass hook that hangs", {}, {"--on-pass", "sleep 30", "--hook-timeout", "1"}, 0,
       "ended after 1 s without finishing"},
      {"a fail hook", {"--fault", "refuse:class=0x50"},
       {"--on-fail", "echo \"$ZENTOR_RESULT $ZENTOR_REASON\" > hook.txt; exit 1"}, 4,
       "the --on-fail command failed (exit status 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work, simDir;
    WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
    SimProcess sim(simDir, c.simArgs);
    // Every case keeps a record in p.db, so the attempt id a hook saw can be checked against the
    // row.
    std::vector<std::string> args{"station", "--config", work / "config.json", "--count", "1",
                                  "--record", work / "p.db"};
    args.insert(args.end(), c.hook.begin(), c.hook.end());
    const RunResult r = RunCtl(args, work.path(), sim.link());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out.rfind(c.exitCode == 0 ? "PASS " : "FAIL ", 0), 0u) << r.out;
    // An empty note skips the stderr check.
    if (*c.note != 0) {
      EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    }
    // Only the hooks that echo write hook.txt; for the others the checks above are the whole case.
    if (Exists(work / "hook.txt")) {
      const auto rows = ReadRecord(work / "p.db");
      ASSERT_EQ(rows.size(), 1u);
      const std::string said = ReadText(work / "hook.txt");
      if (c.exitCode == 0) {
        // The attempt id the hook got from its environment equals the row's, showing the row was
        // kept before the hook ran.
        EXPECT_EQ(said, "PASS 00-1A-2B-3C-4D-5E " + rows[0].at("attempt_id") + "\n");
      } else {
        EXPECT_EQ(said.rfind("FAIL the device refused CMD_WRITE_CONFIG", 0), 0u) << said;
      }
    }
  }
}

// zentorctl report: yield per station, day and firmware, one device's story, --since.
TEST(ProductionRecord, TheReportCommandGivesYieldAndOneDevicesAttempts) {
  TempDir work, simDir;
  WriteText(work / "config.json", R"({"serviceName": "Line 4"})");
  const std::string db = work / "production.db";
  struct Attempt {
    const char* station;
    std::vector<std::string> simArgs;
  };
  // Three runs into one record from the same simulator folder, so all three attempts are of one
  // device: a pass and a failure on st-1, then a pass on st-2 with firmware 31.
  for (const Attempt& a : {Attempt{"st-1", {"--firmware", "30"}},
                           Attempt{"st-1", {"--firmware", "30", "--fault", "refuse:class=0x50"}},
                           Attempt{"st-2", {"--firmware", "31"}}}) {
    SimProcess sim(simDir, a.simArgs);
    // The runs' results are not checked here; only the record they leave is.
    RunCtl({"station", "--config", work / "config.json", "--record", db, "--station", a.station,
            "--count", "1"},
           work.path(), sim.link());
  }
  const RunResult yield = RunCtl({"report", "--record", db, "--format", "csv"}, work.path(), {});
  EXPECT_EQ(yield.exitCode, 0) << yield.err;
  const auto lines = Lines(yield.out);
  ASSERT_EQ(lines.size(), 3u) << yield.out;
  EXPECT_EQ(lines[0], "station,day,firmware,attempts,passed,failed,retests,yield_percent");
  // day is the first ten characters of the first row's started_at, its date part; all three runs
  // are taken to fall on that day.
  const std::string day = ReadRecord(db).at(0).at("started_at").substr(0, 10);
  // st-1 has 2 attempts, 1 passed, 1 failed, 1 retest, so yield is 1/2 = 50.0; st-2's one attempt
  // passed and is a retest, as the device was already recorded, giving 100.0.
  EXPECT_EQ(lines[1], "st-1," + day + ",30,2,1,1,1,50.0");
  EXPECT_EQ(lines[2], "st-2," + day + ",31,1,1,0,1,100.0");

  // One line per attempt of that device; the first is the PASS that is not a retest, the second is
  // a retest.
  const RunResult story = RunCtl({"report", "--record", db, "--mac", "00-1A-2B-3C-4D-5E",
                                  "--format", "jsonl"},
                                 work.path(), {});
  EXPECT_EQ(story.exitCode, 0) << story.err;
  const auto attempts = Lines(story.out);
  ASSERT_EQ(attempts.size(), 3u) << story.out;
  EXPECT_NE(attempts[0].find(R"("result":"PASS")"), std::string::npos) << attempts[0];
  EXPECT_NE(attempts[0].find(R"("retest":false)"), std::string::npos) << attempts[0];
  EXPECT_NE(attempts[1].find(R"("retest":true)"), std::string::npos) << attempts[1];

  const RunResult none = RunCtl({"report", "--record", db, "--mac", "00-00-00-00-00-01"},
                                work.path(), {});
  // A device with no attempts gives exit 4; a --since after every attempt leaves only the header;
  // a missing file gives exit 2, the bad-input code.
  EXPECT_EQ(none.exitCode, 4);
  const RunResult later = RunCtl({"report", "--record", db, "--since", "2999-01-01",
                                  "--format", "csv"},
                                 work.path(), {});
  EXPECT_EQ(Lines(later.out).size(), 1u) << later.out;
  const RunResult missing = RunCtl({"report", "--record", work / "none.db"}, work.path(), {});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("no production record there"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace record
