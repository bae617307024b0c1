// What one production-record row costs the station: kept in a SQLite file (committed, WAL,
// synchronous), and sent to a PostgreSQL server through the spool until the server has it.
// The PostgreSQL case runs when ZENTOR_BENCH_POSTGRES holds a URI (bench/record_rows.sh
// starts a server of its own and sets it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <thread>

#include "cli/production_record.h"

namespace {

namespace fs = std::filesystem;

zentorctl::AttemptRow SampleRow() {
  zentorctl::AttemptRow row;
  row.station = "bench";
  row.operatorName = "bench";
  row.toolVersion = "0";
  const auto now = zentorctl::NowUnixMs();
  row.startedAt = row.endedAt = zentorctl::IsoTimestamp(now);
  row.port = "/dev/ttyACM0";
  row.model = "QV740XR";
  row.device = "00-1A-2B-3C-4D-5E";
  row.firmwareBefore = row.firmwareAfter = "30";
  row.configFile = "line.json";
  row.recordSha256 = std::string(64, 'a');
  row.result = "PASS";
  return row;
}

fs::path Fresh(const char* name) {
  const fs::path dir = fs::temp_directory_path() / ("zentor-record-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / name;
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(path.string() + tail);
  return path;
}

void BM_SqliteRow(benchmark::State& state) {
  auto store = zentorctl::OpenSqliteRecord(Fresh("production.db").string());
  for (auto _ : state) {
    zentorctl::AttemptRow row = SampleRow();
    row.attemptId = zentorctl::NewAttemptId();
    store->Add(row);
  }
}
BENCHMARK(BM_SqliteRow)->Unit(benchmark::kMillisecond)->Iterations(300);

// From the row handed over to the server holding it.
void BM_PostgresRow(benchmark::State& state) {
  const char* uri = std::getenv("ZENTOR_BENCH_POSTGRES");
  if (uri == nullptr) {
    state.SkipWithError("ZENTOR_BENCH_POSTGRES is not set (bench/record_rows.sh sets it)");
    return;
  }
  auto store = zentorctl::OpenPostgresRecord(uri, Fresh("spool.db").string());
  for (auto _ : state) {
    zentorctl::AttemptRow row = SampleRow();
    row.attemptId = zentorctl::NewAttemptId();
    store->Add(row);
    while (store->Unsent() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
BENCHMARK(BM_PostgresRow)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
