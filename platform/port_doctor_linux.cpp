// Linux port checks: sysfs for the ttys and their USB ids, the node's owner and mode,
// /etc/group and this login's groups, /proc for the processes that hold a port and for
// ModemManager, and the udev database for the ModemManager ignore mark. Every root read
// here can be moved under ZENTOR_SYSROOT.
//
// What these files hold is taken as outside input: each is read through the bounded reader,
// only when it is a regular file (a FIFO or a device could hang the read or never end) and
// only up to a small limit; numbers are parsed without exceptions, and a file-system error
// (a link loop, say) becomes a line in DoctorFacts::unreadable instead of ending the command.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/network_port.h"
#include "platform/port_doctor.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace zentor {
namespace {

namespace fs = std::filesystem;

// Size limits of the files read: a sysfs attribute is at most a page; a udev record and a
// process's fdinfo are a few lines; /etc/group may be long on a large site.
constexpr std::size_t kAttributeLimit = 4096;
constexpr std::size_t kRecordLimit = 64 * 1024;
constexpr std::size_t kGroupFileLimit = 4 * 1024 * 1024;

struct Roots {
  std::string prefix;  // empty: the real root
  std::string Path(const std::string& absolute) const { return prefix + absolute; }
};

// Collects what could not be read, each file once.
class Unreadable {
 public:
  void Note(const fs::path& path, const std::string& why) {
    const std::string line = path.string() + ": " + why;
    if (seen_.insert(line).second) lines_.push_back(line);
  }
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> lines_;
};

std::string ErrorText(int error) { return std::strerror(error); }

// The bytes of a regular file (links followed) of at most limit bytes; nullopt otherwise. A
// file that is missing says nothing; anything else that keeps it from being read is noted.
std::optional<std::string> ReadSmall(const fs::path& path, std::size_t limit, Unreadable& notes) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(path, error);
  if (own.type() == fs::file_type::not_found) return std::nullopt;
  if (error) {
    notes.Note(path, error.message());
    return std::nullopt;
  }
  fs::path real = path;
  if (fs::is_symlink(own)) {
    real = fs::canonical(path, error);
    if (error) {
      if (error != std::errc::no_such_file_or_directory) notes.Note(path, error.message());
      return std::nullopt;
    }
  }
  const FileRead read = ReadWholeFile(real.string(), limit, FileKind::Regular);
  switch (read.problem) {
    case FileProblem::None:
      return std::string(read.bytes.begin(), read.bytes.end());
    case FileProblem::CannotOpen:
      if (read.osError != ENOENT && read.osError != EACCES) {
        notes.Note(path, ErrorText(read.osError));
      }
      return std::nullopt;
    case FileProblem::NotRegular:
      notes.Note(path, "not a regular file, not read");
      return std::nullopt;
    case FileProblem::TooLarge:
    case FileProblem::ReadFailed:
      // A process that ended while it was looked at is no news.
      if (read.osError != ESRCH) notes.Note(path, read.Reason(limit) + ", not read");
      return std::nullopt;
  }
  return std::nullopt;
}

// The first line of a small regular file, without trailing blanks; empty when unreadable.
std::string FirstLine(const fs::path& path, Unreadable& notes) {
  const std::optional<std::string> text = ReadSmall(path, kAttributeLimit, notes);
  if (!text) return {};
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A decimal number that fits T; nullopt for anything else (no exception).
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  if (!AllDigits(text)) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A USB vendor or product id as sysfs writes it: four hexadecimal digits.
bool IsUsbId(const std::string& text) {
  return text.size() == 4 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Calls visit with each entry of folder; errors (an unreadable folder, one that goes away
// while it is listed) end the listing quietly, never with an exception.
void ForEachEntry(const fs::path& folder, const std::function<void(const fs::path&)>& visit) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) visit(it->path());
}

struct GroupEntry {
  std::string name;
  unsigned gid = 0;
  std::vector<std::string> members;
};

std::vector<GroupEntry> ReadGroups(const Roots& roots, Unreadable& notes) {
  std::vector<GroupEntry> groups;
  const std::optional<std::string> text =
      ReadSmall(roots.Path("/etc/group"), kGroupFileLimit, notes);
  if (!text) return groups;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (fields.size() < 3) continue;
    const std::optional<unsigned> gid = ParseNumber<unsigned>(fields[2]);
    if (!gid) continue;  // a malformed line: skipped, as the system's own tools skip it
    GroupEntry entry{std::string(fields[0]), *gid, {}};
    if (fields.size() > 3) {
      std::string_view members = fields[3];
      while (!members.empty()) {
        const std::size_t comma = members.find(',');
        const std::string_view member = members.substr(0, comma);
        if (!member.empty()) entry.members.emplace_back(member);
        members = comma == std::string_view::npos ? std::string_view() : members.substr(comma + 1);
      }
    }
    groups.push_back(std::move(entry));
  }
  return groups;
}

std::string UserName(uid_t uid) {
  if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

// This login: its user, primary group and the groups the process carries now.
struct Identity {
  uid_t uid = 0;
  std::string name;
  gid_t primaryGid = 0;
  std::set<gid_t> groupsNow;
};

Identity CurrentIdentity() {
  Identity me;
  me.uid = getuid();
  me.name = UserName(me.uid);
  const passwd* pw = getpwuid(me.uid);
  me.primaryGid = pw ? pw->pw_gid : getgid();
  me.groupsNow.insert(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> list(static_cast<std::size_t>(count));
    const int got = getgroups(count, list.data());
    for (int i = 0; i < got; ++i) me.groupsNow.insert(list[static_cast<std::size_t>(i)]);
  }
  return me;
}

// The user called name as its next login sees itself: its primary group and every group
// that /etc/group (the one read here) or, on the real system, the group database lists it in.
std::optional<Identity> NamedIdentity(const std::string& name,
                                      const std::vector<GroupEntry>& groups, bool fake) {
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) return std::nullopt;
  Identity who;
  who.uid = pw->pw_uid;
  who.name = pw->pw_name;
  who.primaryGid = pw->pw_gid;
  who.groupsNow.insert(who.primaryGid);
  for (const GroupEntry& group : groups) {
    if (std::find(group.members.begin(), group.members.end(), who.name) != group.members.end())
      who.groupsNow.insert(group.gid);
  }
  if (!fake) {
    int count = 64;
    std::vector<gid_t> list(static_cast<std::size_t>(count));
    if (getgrouplist(who.name.c_str(), who.primaryGid, list.data(), &count) < 0 && count > 0) {
      list.resize(static_cast<std::size_t>(count));
      if (getgrouplist(who.name.c_str(), who.primaryGid, list.data(), &count) < 0) count = 0;
    }
    for (int i = 0; i < count; ++i) who.groupsNow.insert(list[static_cast<std::size_t>(i)]);
  }
  return who;
}

// The processes under /proc: their ids, names, the targets of their open files and the
// ptys whose master side they hold.
struct Process {
  int pid = 0;
  std::string program;
  std::vector<std::string> openFiles;
  std::set<std::string> ptyMasters;  // /dev/pts/N
};

// The pty a master descriptor belongs to: "tty-index" in its fdinfo.
std::string PtyOfMaster(const fs::path& processDir, const std::string& fd, Unreadable& notes) {
  const std::optional<std::string> info =
      ReadSmall(processDir / "fdinfo" / fd, kRecordLimit, notes);
  if (!info) return {};
  std::string_view rest(*info);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("tty-index:")) continue;
    line.remove_prefix(10);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (const auto index = ParseNumber<unsigned>(line)) return "/dev/pts/" + std::to_string(*index);
  }
  return {};
}

std::vector<Process> ReadProcesses(const Roots& roots, Unreadable& notes) {
  std::vector<Process> processes;
  ForEachEntry(roots.Path("/proc"), [&](const fs::path& dir) {
    const std::optional<int> pid = ParseNumber<int>(dir.filename().string());
    if (!pid) return;
    Process process;
    process.pid = *pid;
    process.program = FirstLine(dir / "comm", notes);
    // Another user's descriptors are not readable: skipped.
    ForEachEntry(dir / "fd", [&](const fs::path& fd) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd, linkError);
      if (linkError) return;
      process.openFiles.push_back(target.string());
      if (target == "/dev/ptmx" || target == "/dev/pts/ptmx") {
        const std::string pty = PtyOfMaster(dir, fd.filename().string(), notes);
        if (!pty.empty()) process.ptyMasters.insert(pty);
      }
    });
    processes.push_back(std::move(process));
  });
  return processes;
}

// Whether a name is there at all; a link counts whatever it leads to, so that a bad one is
// read (and named) rather than passed over.
bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The USB device above a tty's sysfs device: the first folder upwards with an idVendor.
fs::path UsbDeviceAbove(fs::path dir, const fs::path& sysRoot) {
  for (int level = 0; level < 4 && !dir.empty() && dir != sysRoot; ++level) {
    if (Exists(dir / "idVendor")) return dir;
    dir = dir.parent_path();
  }
  return {};
}

// Fills what sysfs knows about the tty called name; false when it has no such tty.
bool ReadSysfs(const Roots& roots, const std::string& name, PortFacts& port, Unreadable& notes) {
  const fs::path tty = fs::path(roots.Path("/sys/class/tty")) / name;
  std::error_code ec;
  if (!fs::exists(tty / "dev", ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) notes.Note(tty / "dev", ec.message());
    return false;
  }
  const std::string dev = FirstLine(tty / "dev", notes);
  const auto colon = dev.find(':');
  const auto major = ParseNumber<unsigned>(std::string_view(dev).substr(0, colon));
  const auto minor = colon == std::string::npos
                         ? std::nullopt
                         : ParseNumber<unsigned>(std::string_view(dev).substr(colon + 1));
  if (major && minor) {
    port.major = *major;
    port.minor = *minor;
  } else if (!dev.empty()) {
    notes.Note(tty / "dev", "no device number (MAJOR:MINOR)");
  }
  const fs::path device = fs::canonical(tty / "device", ec);
  if (ec) {
    // A tty without a device (a pty, the console) has no link; anything else is news.
    if (ec != std::errc::no_such_file_or_directory) notes.Note(tty / "device", ec.message());
    return true;
  }
  // The driver of the tty's device, or of the USB interface above a usb-serial port.
  for (fs::path dir = device; dir != dir.parent_path(); dir = dir.parent_path()) {
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(dir / "driver", linkError);
    if (!linkError) {
      port.driver = driver.filename().string();
      break;
    }
    if (Exists(dir / "idVendor")) break;
  }
  const fs::path usb = UsbDeviceAbove(device, fs::path(roots.Path("/sys")));
  if (!usb.empty()) {
    const std::string vendor = FirstLine(usb / "idVendor", notes);
    const std::string product = FirstLine(usb / "idProduct", notes);
    // Ids go into the udev rule doctor suggests: anything but hexadecimal digits stays out.
    if (IsUsbId(vendor) && IsUsbId(product)) {
      port.vendorId = vendor;
      port.productId = product;
      port.product = FirstLine(usb / "product", notes);
    } else {
      notes.Note(usb, "no USB vendor and product id (four hexadecimal digits each)");
    }
  }
  return true;
}

// The ttys of /sys/class/tty on USB, sorted by name.
std::vector<std::string> UsbTtyNames(const Roots& roots, Unreadable& notes) {
  std::vector<std::string> names;
  ForEachEntry(roots.Path("/sys/class/tty"), [&](const fs::path& entry) {
    PortFacts probe;
    const std::string name = entry.filename().string();
    if (ReadSysfs(roots, name, probe, notes) && !probe.vendorId.empty()) names.push_back(name);
  });
  std::sort(names.begin(), names.end());
  return names;
}

void ReadNode(const std::string& nodePath, const Identity& me,
              const std::vector<GroupEntry>& groups, PortFacts& port) {
  struct stat st {};
  if (stat(nodePath.c_str(), &st) != 0) return;
  port.exists = true;
  port.charDevice = S_ISCHR(st.st_mode);
  if (port.charDevice && port.major == 0 && port.minor == 0) {
    port.major = major(st.st_rdev);
    port.minor = minor(st.st_rdev);
  }
  port.mode = st.st_mode & 07777;
  port.gid = st.st_gid;
  port.owner = UserName(st.st_uid);
  port.group = std::to_string(st.st_gid);
  for (const GroupEntry& group : groups) {
    if (group.gid != st.st_gid) continue;
    port.group = group.name;
    port.inGroupListed = std::find(group.members.begin(), group.members.end(), me.name) !=
                         group.members.end();
  }
  if (me.primaryGid == st.st_gid) port.inGroupListed = true;
  port.inGroupNow = me.groupsNow.count(st.st_gid) > 0;
  if (me.uid == 0) {
    port.permitted = true;
  } else if (st.st_uid == me.uid) {
    port.permitted = (port.mode & 0600) == 0600;
  } else if (port.inGroupNow) {
    port.permitted = (port.mode & 0060) == 0060;
  } else {
    port.permitted = (port.mode & 0006) == 0006;
  }
}

void ReadUdev(const Roots& roots, PortFacts& port, Unreadable& notes) {
  if (port.major == 0 && port.minor == 0) return;
  const std::optional<std::string> record =
      ReadSmall(roots.Path("/run/udev/data/c" + std::to_string(port.major) + ":" +
                           std::to_string(port.minor)),
                kRecordLimit, notes);
  if (!record) return;
  port.udevKnown = true;
  std::string_view rest(*record);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (rest.substr(0, end) == "E:ID_MM_DEVICE_IGNORE=1") port.mmIgnore = true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

}  // namespace

DoctorFacts ExaminePorts(const std::string& userName) {
  Roots roots;
  if (const char* sysroot = std::getenv(kSysrootVariable)) roots.prefix = sysroot;
  while (roots.prefix.ends_with('/')) roots.prefix.pop_back();
  const bool fake = !roots.prefix.empty();

  DoctorFacts facts;
  facts.available = true;
  facts.realNodes = !fake;
  const Identity runner = CurrentIdentity();
  facts.root = runner.uid == 0;
  Unreadable notes;
  const std::vector<GroupEntry> groups = ReadGroups(roots, notes);
  Identity me = runner;
  if (!userName.empty()) {
    const std::optional<Identity> named = NamedIdentity(userName, groups, fake);
    facts.user = userName;
    if (!named) {
      facts.userKnown = false;
      return facts;
    }
    me = *named;
    facts.otherUser = me.uid != runner.uid;
  }
  facts.user = me.name;
  const std::vector<Process> processes = ReadProcesses(roots, notes);
  for (const Process& process : processes) {
    if (process.program == "ModemManager") facts.modemManagerRunning = true;
  }

  // (shown path, node to read, sysfs name when it is a kernel tty, listed by `ports`)
  struct Candidate {
    std::string path, node, ttyName;
    bool listed;
  };
  std::vector<Candidate> candidates;
  std::set<std::string> seen;
  auto add = [&](const std::string& path, const std::string& node, const std::string& tty,
                 bool listed) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(node, ec);
    if (ec) key = node;
    if (!seen.insert(key.string()).second) return;
    candidates.push_back({path, node, tty, listed});
  };
  // The ports `ports` lists, from the same lister, then the other USB serial ttys. Network
  // ports have no node to examine: connecting to them is checked elsewhere.
  for (const PortEntry& entry : ListCandidatePortsUnder(roots.prefix)) {
    if (IsNetworkPortName(entry.portName)) continue;
    if (entry.fromSystem) {
      add(entry.portName, roots.Path(entry.portName), entry.deviceName, true);
      continue;
    }
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(entry.portName, ec);
    std::string tty;
    if (!ec && real.parent_path() == "/dev") tty = real.filename().string();
    add(entry.portName, entry.portName, tty, true);
  }
  for (const std::string& name : UsbTtyNames(roots, notes)) {
    add("/dev/" + name, roots.Path("/dev/" + name), name, false);
  }

  const int self = static_cast<int>(getpid());
  for (const Candidate& candidate : candidates) {
    PortFacts port;
    port.path = candidate.path;
    port.listed = candidate.listed;
    if (!candidate.ttyName.empty()) ReadSysfs(roots, candidate.ttyName, port, notes);
    ReadNode(candidate.node, me, groups, port);
    ReadUdev(roots, port, notes);

    std::set<std::string> names{candidate.path};
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(candidate.node, ec);
    if (!ec && !fake) names.insert(real.string());
    for (const Process& process : processes) {
      // The process that holds a pty's master side is the device end of it (a simulator):
      // it keeps the other side open too, without competing for the line.
      if (process.pid == self || (!ec && process.ptyMasters.count(real.string()))) continue;
      for (const std::string& file : process.openFiles) {
        if (names.count(file)) {
          port.holders.push_back({process.pid, process.program});
          break;
        }
      }
    }

    // A real node is also opened the way the tool opens it: that is the final word on
    // permissions (ACLs, security modules) for this process's user, and on a lock held by a
    // process not visible here.
    if (!fake && port.exists) {
      const OpenResult opened = OpenSerialPort(candidate.node);
      if (opened.error == OpenError::PermissionDenied) {
        if (!facts.otherUser) port.permitted = false;
      } else if (opened.error == OpenError::Busy) {
        port.busy = true;
      } else if (opened.error != OpenError::None) {
        port.openError = opened.reason;
      }
    }
    facts.ports.push_back(std::move(port));
  }
  facts.unreadable = notes.Take();
  return facts;
}

}  // namespace zentor
