// zentorctl: the command-line companion of the desktop tool, over the same core.
#include <array>
#include <exception>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "platform/port_list.h"
#include "platform/program_start.h"
#include "zentor_version.h"
#include "cli/terminal_text.h"
#include "cli/history_commands.h"
#include "cli/many_devices.h"
#include "cli/report_command.h"
#include "cli/station.h"
#include "cli/stopping.h"

namespace zentorctl {
namespace {

// The exit-code table shown in the top-level --help footer; each subcommand's footer points here
// instead of repeating it.
constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0  success (firmware: also when nothing needed installing)\n"
    "  1  an output file could not be written (or is a device, FIFO, socket or folder),\n"
    "     the working folder cannot be determined, or an unexpected error\n"
    "  2  bad input: usage, a file that cannot be read, bad JSON, unknown field names,\n"
    "     wrong types, numbers that do not fit their field, an incomplete record file,\n"
    "     a firmware or logos folder that does not exist, a firmware package whose\n"
    "     content does not match the MD5 digest in its name or that is too large, an\n"
    "     output name that several devices would share\n"
    "  3  no device found (ports: no candidate port, or none can be opened;\n"
    "     doctor: no device port can be used)\n"
    "  4  the device refused a command, stopped answering, or sent an incomplete record;\n"
    "     firmware: the installation failed, or the restart after it; logs: a device log\n"
    "     file could not be read\n"
    "  5  diff --exit-code: the records differ\n"
    "130  firmware, logs, write, station: Ctrl-C, SIGTERM or SIGHUP cut the work short\n"
    "     (the last message says what state the device is in)\n"
    "\n";

void AddPortOption(CLI::App& sub, Options& o) { AddDevicePortOptions(sub, o); }
void AddModelOption(CLI::App& sub, Options& o) {
  // ignore_case accepts either name in any letter case; any other value is a usage error with exit
  // 2.
  sub.add_option("--model", o.model, "Record layout: QV740XR or QV360XR")
      ->required()
      ->transform(CLI::IsMember({"QV740XR", "QV360XR"}, CLI::ignore_case));
}

void ConfigurePorts(CLI::App& sub, Options& o) {
  sub.add_flag("--json", o.json, "Print one JSON array with each port's state");
}
void ConfigureIdentify(CLI::App& sub, Options& o) { AddPortOption(sub, o); }
void ConfigureRead(CLI::App& sub, Options& o) {
  AddPortOption(sub, o);
  sub.add_flag("--json", o.json, "Print the device's record as JSON (one array of devices)");
  sub.add_flag("--raw", o.raw, "Show list fields as their codes only");
  sub.add_option("-o,--output", o.output, "Also save the record's bytes as a configuration file");
}
void ConfigureWrite(CLI::App& sub, Options& o) {
  AddPortOption(sub, o);
  sub.add_flag("--json", o.json,
               "Print the changes and the record read back as JSON (one array of devices)");
  sub.add_flag("--raw", o.raw, "Show list fields as their codes only");
  sub.add_flag("--strict", o.strict,
               "Refuse (exit 2) a value the page's rules would change, instead of writing "
               "the changed value with a note");
  // FILE is required, so write without a file is a usage error.
  sub.add_option("FILE", o.input,
                 "A configuration file (.qvc, .itc) or a JSON object with some or all fields")
      ->required();
  // The flag's pointer is kept so that --logos can require it: --logos without --as-default is a
  // usage error.
  auto* asDefault = sub.add_flag(
      "--as-default", o.asDefault,
      "Then make it the device's defaults and install its logo, as a configuration load does");
  sub.add_option("--logos", o.logos, "Folder of the logo pictures (default ./logos/)")
      ->needs(asDefault);
  AddWriteHistoryOptions(sub, o);
}
void ConfigureMd5(CLI::App& sub, Options& o) {
  sub.add_option("FILE", o.input, "Any file")->required();
  sub.add_flag("--json", o.json, "Print the file and its digest as JSON");
}
void ConfigureDecode(CLI::App& sub, Options& o) {
  sub.add_option("FILE", o.input, "A configuration file")->required();
  AddModelOption(sub, o);
}
void ConfigureEncode(CLI::App& sub, Options& o) {
  sub.add_option("JSON", o.input, "A JSON object with every field, as decode prints it")
      ->required();
  AddModelOption(sub, o);
  sub.add_option("-o,--output", o.output, "The configuration file to write")->required();
}

void ConfigureFirmware(CLI::App& sub, Options& o) {
  AddPortOption(sub, o);
  // Both names fill o.folder.
  sub.add_option("--firmware-folder,--folder", o.folder,
                 "Folder of the firmware packages (default ./firmware/; --folder is its older name)");
  sub.add_flag("--reload", o.reload, "Install the newest package even if it is not newer");
}
void ConfigureDoctor(CLI::App& sub, Options& o) {
  sub.add_flag("--json", o.json, "Print the findings as one JSON object");
  sub.add_option("--user", o.user,
                 "Check for this user instead of the one running zentorctl (as root: the "
                 "desktop user)");
}
void ConfigureLogs(CLI::App& sub, Options& o) {
  AddPortOption(sub, o);
  sub.add_option("-o,--output", o.output,
                 "File to append the logs to (default: LOG_<date>_<time>.txt on the desktop)");
}

// A row of the command table. Main calls onDevices through RunOnDevices when it is set, and run
// otherwise.
struct Command {
  const char* name;
  const char* summary;
  void (*configure)(CLI::App&, Options&);
  int (*run)(const Options&);  // a command that asks no device
  CommandRun onDevices = nullptr;  // or one that runs on a device or several
};

// One row per subcommand. A new command is a new row; a new option of an existing
// command (such as an apply-as-default flag for write) goes in its configure function.
constexpr std::array kCommands{
    Command{"ports", "List the candidate ports and why any cannot be opened", ConfigurePorts,
            RunPorts},
    Command{"identify", "Find the device and show its versions and model", ConfigureIdentify,
            nullptr, RunIdentify},
    Command{"read", "Read the device's configuration", ConfigureRead, nullptr, RunRead},
    Command{"write", "Write a configuration to the device and show what it then holds",
            ConfigureWrite, nullptr, RunWrite},
    Command{"md5", "Print a file's MD5 as 32 upper-case hexadecimal digits", ConfigureMd5,
            RunMd5},
    Command{"decode", "Print a configuration file as JSON", ConfigureDecode, RunDecode},
    Command{"encode", "Write a configuration file from JSON", ConfigureEncode, RunEncode},
    Command{"firmware", "Install a newer firmware package from the firmware folder",
            ConfigureFirmware, nullptr, RunFirmware},
    Command{"logs", "Append the device's two log files to a local file", ConfigureLogs,
            nullptr, RunLogs},
    Command{"doctor", "Tell why a port cannot be used and what fixes it", ConfigureDoctor,
            RunDoctor},
    Command{"history", "List the records kept before each write to the device",
            ConfigureHistory, RunHistory},
    Command{"restore", "Write a history entry back to the device", ConfigureRestore,
            nullptr, RunRestore},
    Command{"diff", "Show the fields that differ between two records", ConfigureDiff, RunDiff},
    Command{"station", "Configure every device plugged in, one after another or at once",
            ConfigureStation, RunStation},
    Command{"report", "Show the production record: yield, or one device's attempts",
            ConfigureReport, RunReport},
};

// One or two examples for each command's --help; the exit codes are listed once, in
// zentorctl --help.
constexpr std::pair<const char*, const char*> kExamples[] = {
    {"ports", "zentorctl ports\n" "zentorctl ports --json\n"},
    {"identify", "zentorctl identify\n" "zentorctl identify --all --json\n"},
    {"read", "zentorctl read\n" "zentorctl read --json -o backup-{port}.qvc > backup.json\n"},
    {"write", "zentorctl write backup.qvc\n" "zentorctl write change.json --strict --dry-run   # change.json: {\"bandwidth\": \"8 Mhz\"}\n"},
    {"md5", "zentorctl md5 firmware/QV740XR_25_0123456789ABCDEF0123456789ABCDEF.bin\n"},
    {"decode", "zentorctl decode backup.qvc --model QV740XR > backup.json\n"},
    {"encode", "zentorctl encode backup.json --model QV740XR -o backup.qvc\n"},
    {"firmware", "zentorctl firmware\n" "zentorctl firmware --firmware-folder /srv/packages --all 2> upgrade.log\n"},
    {"logs", "zentorctl logs\n" "zentorctl logs -o device-{port}.txt --all\n"},
    {"doctor", "zentorctl doctor\n" "sudo zentorctl doctor --json\n"},
    {"history", "zentorctl history\n" "zentorctl history --all --json\n"},
    {"restore", "zentorctl restore 1\n" "zentorctl restore 2 --no-history\n"},
    {"diff", "zentorctl diff backup.qvc\n" "zentorctl diff @1 device --exit-code\n"},
    {"station", "zentorctl station --config line.qvc --firmware-folder firmware/\n" "zentorctl station --config line.json --record postgresql://line@db/production --report today.csv\n"},
    {"report", "zentorctl report\n" "zentorctl report --mac 00:11:22:33:44:55 --format jsonl\n"},
};

// Builds the CLI11 app from kCommands and kExamples, parses the arguments into one Options shared
// by every subcommand, then runs the single subcommand given.
int Main(int argc, char** argv) {
  CLI::App app{"Configures an HDMI encoder-modulator over its USB serial port.", "zentorctl"};
  // Exactly one subcommand must be given; none, or an unknown name, is a parse error.
  app.require_subcommand(1);
  app.set_version_flag("--version", "zentorctl " ZENTOR_VERSION);
  // Options start with '-' everywhere: on Windows CLI11 would also take "/x" for one, and a
  // path such as /tmp/a.json would not reach the command.
  app.allow_windows_style_options(false);
  // The footer is built at run time because the port-list separator's name comes from the platform
  // code.
  app.footer(std::string(kExitCodesHelp) + "Ports listed in ZENTOR_SERIAL_PORTS (" +
             zentor::kPortListSeparatorName +
             "-separated) are tried before the USB ports.\n"
             "doctor reads /sys, /proc, /run/udev and /etc/group below ZENTOR_SYSROOT when it is set.");
  Options options;
  // Taken before or after the command's name alike.
  app.fallthrough();
  // quiet is kept so that --verbose can exclude it: giving both is a usage error.
  auto* quiet = app.add_flag("-q,--quiet", options.quiet, "Print errors only on stderr");
  app.add_flag("-v,--verbose", options.verbose,
               "Also say the ports tried, the device found and how long the command took")
      ->excludes(quiet);
  app.add_flag("--trace", options.trace,
               "Also print every write to and read from the port, in hexadecimal with its time, "
               "on stderr");
  // Every subcommand writes into the same Options, so two commands may share a field such as
  // o.input with different meanings.
  for (const auto& command : kCommands) {
    CLI::App& sub = *app.add_subcommand(command.name, command.summary);
    command.configure(sub, options);
    std::string footer = "Examples:\n";
    for (const auto& [name, lines] : kExamples) {
      // Examples are matched by command name; a command without a kExamples row gets only the
      // heading.
      if (std::string_view(name) == command.name) footer += std::string("  ") + lines;
    }
    // The examples' lines after the first are indented as the first.
    for (std::size_t at = footer.find("\nzentorctl"); at != std::string::npos;
         at = footer.find("\nzentorctl", at + 3)) {
      footer.insert(at + 1, "  ");
    }
    sub.footer(footer + "\nEvery command also takes -q/--quiet, -v/--verbose and --trace.\n"
                        "Exit codes: see zentorctl --help.");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors quote the arguments, which may be file names from a shell pattern.
    std::ostringstream out, err;
    // app.exit writes the help, version or error text into the two streams and returns 0 for
    // --help and --version.
    const int code = app.exit(e, out, err);
    // The captured text goes through TerminalLines before reaching the terminal, for the reason
    // given above.
    std::cout << TerminalLines(out.str()) << std::flush;
    std::cerr << TerminalLines(err.str()) << std::flush;
    // Any nonzero CLI11 code becomes kExitBadInput, so every usage error ends with 2, as the table
    // says.
    return code == 0 ? kExitOk : kExitBadInput;
  }
  // Only the subcommand CLI11 matched runs; the loop returns as soon as it finds it.
  for (const auto& command : kCommands) {
    if (!app.got_subcommand(command.name)) continue;
    // These read below the working folder: one clear stop before any port is opened.
    for (const std::string_view name : {"firmware", "logs", "station"}) {
      if (name == command.name) RequireWorkingFolder();
    }
    // Commands that change a device or copy from it stop only where that is safe; the
    // station watches for itself.
    std::optional<StopWatch> stopWatch;
    for (const std::string_view name : {"firmware", "logs", "write"}) {
      // stopWatch lives until the command returns, so it covers the whole run.
      if (name == command.name) stopWatch.emplace();
    }
    // Device commands go through RunOnDevices, which receives the command's name as well as its
    // function.
    if (command.onDevices) return RunOnDevices(command.name, command.onDevices, options);
    return command.run(options);
  }
  // Reached only if no command matched, which require_subcommand(1) rules out after a successful
  // parse.
  return kExitBadInput;
}

}  // namespace
}  // namespace zentorctl

int main(int argc, char** argv) {
  using namespace zentorctl;
  // The console is switched to UTF-8 before any output, so that escaped texts and messages print
  // as UTF-8.
  zentor::UseUtf8Console();
  // utf8Argv points into the strings in args, so args must outlive the Main call; the list ends
  // with a null pointer, as argv does.
  std::vector<std::string> args = zentor::ProgramArguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (auto& arg : args) utf8Argv.push_back(arg.data());
  utf8Argv.push_back(nullptr);
  try {
    return Main(static_cast<int>(args.size()), utf8Argv.data());
  } catch (const CliError& e) {
    // A CliError message is printed as it is; the code that throws escapes outside text itself, as
    // History does with TerminalText.
    std::cerr << "zentorctl: " << e.what() << std::endl;
    return e.code();
  } catch (const std::exception& e) {
    // Whatever the message quotes came from somewhere unchecked: show it escaped and short.
    std::cerr << "zentorctl: unexpected error: " << TerminalText(e.what(), 200) << std::endl;
    // Any other exception ends with 1, which the exit-code table calls an unexpected error.
    return kExitLocalFailure;
  }
}
