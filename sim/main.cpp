// zentor-sim: runs a simulated device on a pty until SIGTERM or SIGINT. Prints the pty's
// path on the first line of standard output.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "zentor_version.h"

namespace {

using zentor::sim::Bytes;
using zentor::sim::SimConfig;

constexpr const char* kUsage =
    "usage: zentor-sim [options]\n"
    "  --model QV740XR|QV360XR     device model (default QV740XR)\n"
    "  --model-code N              model code in the identify reply (QV740XR 0, QV360XR 1)\n"
    "  --firmware N                firmware version (default 23)\n"
    "  --hw-version N              hardware image version (default 0)\n"
    "  --version-after-upgrade N   firmware version after an install (default firmware+1)\n"
    "  --link PATH                 keep a symlink to the current pty at PATH\n"
    "  --link-after-restart PATH   after the first restart, the symlink is at PATH instead\n"
    "  --unlink-while-unplugged    the symlink is gone while the device restarts\n"
    "  --config FILE               initial configuration record\n"
    "  --save-config FILE          write the configuration record there on exit\n"
    "  --log0 FILE | --log FILE    contents of /logFile.0 and /logFile\n"
    "  --log0-size N | --log-size N  generated log text of N bytes\n"
    "  --no-log0 | --no-log        the log file does not exist\n"
    "  --baud N                    pace both directions at N baud (default: no pacing)\n"
    "  --reboot-delay MS           time until the pty comes back after a restart (300)\n"
    "  --fault FAULT               KIND[:class=C][:at=N|N+][:ms=N][:bytes=N], repeatable;\n"
    "                              KIND: drop corrupt refuse delay noise leftovers hangup\n"
    "                              stopreading\n"
    "  --transcript FILE           append every frame to FILE as hex\n"
    "  --version                   print the version and exit\n";

// Prints the message and the usage to standard error and ends the process with status 2, which
// sets command-line errors apart from status 1, used by main when the pty cannot be made or the
// record cannot be saved.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zentor-sim: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

// Takes what ParseNumber takes, then applies max. The base comes from the prefix, so "0x10" gives
// 16 and "010" gives 8, and "300" fails against a max of 255.
long Number(const std::string& text, long max) {
  long v = 0;
  if (!zentor::sim::ParseNumber(text, &v) || v > max) Fail("bad number: " + text);
  return v;
}

// Reads the whole file in binary mode, so an empty file gives an empty record or log. A path that
// cannot be opened ends the process through Fail.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes GeneratedLog(long size) {
  Bytes out;
  for (long i = 0; static_cast<long>(out.size()) < size; ++i) {
    const std::string line = "log line " + std::to_string(i) + "\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// An empty saveConfig means the record is not written on exit. It is kept outside SimConfig
// because only main reads it, after the device has stopped.
struct Options {
  SimConfig config;
  std::string saveConfig;
};

// Options are applied in the order given, so a later one wins. For example, --log-size after --log
// replaces the read file, and --no-log after either removes it.
Options Parse(int argc, char** argv) {
  Options o;
  SimConfig& c = o.config;
  // -1 means the option was not given. Both values are resolved after the loop, so --model-code
  // works the same before or after --model.
  long modelCode = -1;
  long afterUpgrade = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (opt == "--version") {
      std::puts("zentor-sim " ZENTOR_VERSION);
      std::exit(0);
    }
    if (opt == "--no-log0") { c.logFile0.reset(); continue; }
    if (opt == "--no-log") { c.logFile.reset(); continue; }
    if (opt == "--unlink-while-unplugged") { c.unlinkWhileUnplugged = true; continue; }
    // The three flags above take no value; every other option consumes the next argument.
    if (i + 1 >= argc) Fail("missing value for " + opt);
    const std::string v = argv[++i];
    if (opt == "--model") {
      if (v == "QV740XR") c.model = zentor::sim::Model::QV740XR;
      else if (v == "QV360XR") c.model = zentor::sim::Model::QV360XR;
      else Fail("unknown model " + v);
    } else if (opt == "--model-code") { modelCode = Number(v, 255);
    } else if (opt == "--firmware") { c.firmwareVersion = static_cast<std::uint8_t>(Number(v, 255));
    } else if (opt == "--hw-version") { c.hwVersion = static_cast<std::uint8_t>(Number(v, 255));
    } else if (opt == "--version-after-upgrade") { afterUpgrade = Number(v, 255);
    } else if (opt == "--link") { c.linkPath = v;
    } else if (opt == "--link-after-restart") { c.linkAfterRestart = v;
    } else if (opt == "--config") { c.record = ReadFile(v);
    } else if (opt == "--save-config") { o.saveConfig = v;
    } else if (opt == "--log0") { c.logFile0 = ReadFile(v);
    } else if (opt == "--log") { c.logFile = ReadFile(v);
    } else if (opt == "--log0-size") { c.logFile0 = GeneratedLog(Number(v, 1L << 30));
    } else if (opt == "--log-size") { c.logFile = GeneratedLog(Number(v, 1L << 30));
    } else if (opt == "--baud") { c.baud = static_cast<int>(Number(v, 10'000'000));
    } else if (opt == "--reboot-delay") { c.rebootDelay = std::chrono::milliseconds(Number(v, 600'000));
    } else if (opt == "--transcript") { c.transcriptPath = v;
    } else if (opt == "--fault") {
      const auto fault = zentor::sim::ParseFault(v);
      if (!fault) Fail("bad fault: " + v);
      c.faults.push_back(*fault);
    } else {
      Fail("unknown option " + opt);
    }
  }
  // An explicit code wins even when it does not match the model: --model QV360XR --model-code 0
  // gives the long record layout. Otherwise the code follows the chosen model.
  c.modelCode = modelCode >= 0 ? static_cast<int>(modelCode)
                               : zentor::sim::SimConfig::ForModel(c.model).modelCode;
  // When the option is not given, versionAfterUpgrade keeps whatever SimConfig already holds.
  if (afterUpgrade >= 0) c.versionAfterUpgrade = static_cast<std::uint8_t>(afterUpgrade);
  return o;
}

// The stream state covers both a failed open and a failed write, so either gives false.
bool SaveRecord(const std::string& path, const Bytes& record) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = Parse(argc, argv);

  // Block the stop signals in every thread; the main thread takes them with sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // The mask is set before SimDevice starts its thread. A new thread inherits this mask, so
  // SIGTERM and SIGINT can only reach the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  zentor::sim::SimDevice device(options.config);
  if (!device.Start()) {
    std::fprintf(stderr, "zentor-sim: cannot create a pty: %s\n", std::strerror(errno));
    return 1;
  }
  // This is flushed because standard output is fully buffered on a pipe. Without the flush, a
  // parent reading the path would wait until exit.
  std::printf("%s\n", device.PtyPath().c_str());
  std::fflush(stdout);

  int signal = 0;
  // sigwait gives nonzero only on error; it is simply retried.
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  // Stopping first joins the device thread, so the record read next can no longer change.
  device.Stop();
  if (!options.saveConfig.empty() && !SaveRecord(options.saveConfig, device.StoredRecord())) {
    std::fprintf(stderr, "zentor-sim: cannot write %s\n", options.saveConfig.c_str());
    return 1;
  }
  return 0;
}
