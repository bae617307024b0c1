// The subcommands of zentorctl. Each takes the parsed options and returns an exit code, or
// throws CliError.
#pragma once

#include <string>
#include <vector>

namespace zentorctl {

class DeviceOutput;

// Everything any subcommand takes; each uses only its own.
struct Options {
  std::string port;    // --port: skip discovery, use this port
  std::vector<std::string> ports;  // --port as given (more than one: one thread per device)
  bool allPorts = false;           // --all: every candidate port that answers as a device
  bool json = false;   // --json: print the record as JSON
  std::string output;  // -o: file to write
  std::string input;   // the FILE / JSON argument
  std::string model;   // --model: QV740XR or QV360XR
  std::string folder;  // firmware --folder: where the packages are (empty: ./firmware/)
  bool reload = false; // firmware --reload: install the package even if not newer
  bool asDefault = false;  // write --as-default: then make it the device's defaults
  std::string logos;   // write --logos: where the logo pictures are (empty: ./logos/)
  bool noHistory = false;  // write, restore --no-history: keep no history entry
  bool dryRun = false;     // write --dry-run: print the changes, send nothing
  bool strict = false;     // write --strict: refuse values the page's rules would change
  bool raw = false;        // read, write --raw: list fields as codes only
  // Everywhere: --quiet (errors only on stderr), --verbose, --trace (every frame in hex).
  bool quiet = false;
  bool verbose = false;
  bool trace = false;
  std::string second;      // diff: the B argument (empty: the device)
  bool exitCode = false;   // diff --exit-code: code 5 when the records differ
  bool all = false;        // history --all: every device's entries
  int count = 0;           // station --count: stop after this many devices (0: never)
  // The production record (station, report).
  std::string record;        // --record: a SQLite file or a postgresql:// URI
  std::string stationName;   // station --station (default: the host name)
  std::string operatorName;  // station --operator (default: the login name)
  std::string onPass, onFail;  // station --on-pass / --on-fail: commands run per row
  int hookTimeout = 30;        // station --hook-timeout: seconds
  std::string device;          // report --mac / --reference
  std::string since;           // report --since
  std::string format = "table";  // report --format: table, csv or jsonl
  std::string user;            // doctor --user: the user to check (default: this one)
};

// What the options ask of stderr.
struct Verbosity;
Verbosity SaysFor(const Options& options);

int RunPorts(const Options& options);
// The device commands write only through io (device_output.h).
int RunIdentify(const Options& options, DeviceOutput& io);
int RunRead(const Options& options, DeviceOutput& io);
int RunWrite(const Options& options, DeviceOutput& io);
int RunMd5(const Options& options);
int RunDecode(const Options& options);
int RunEncode(const Options& options);
int RunFirmware(const Options& options, DeviceOutput& io);
int RunLogs(const Options& options, DeviceOutput& io);
int RunDoctor(const Options& options);

}  // namespace zentorctl
