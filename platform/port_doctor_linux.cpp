// Linux port checks: sysfs for the ttys and their USB ids, the node's owner and mode,
// /etc/group and this login's groups, /proc for the processes that hold a port and for
// ModemManager, and the udev database for the ModemManager ignore mark. Every root read
// here can be moved under ZENTOR_SYSROOT.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/port_doctor.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace zentor {
namespace {

namespace fs = std::filesystem;

struct Roots {
  std::string prefix;  // empty: the real root
  std::string Path(const std::string& absolute) const { return prefix + absolute; }
};

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

struct GroupEntry {
  std::string name;
  unsigned gid = 0;
  std::vector<std::string> members;
};

std::vector<GroupEntry> ReadGroups(const Roots& roots) {
  std::vector<GroupEntry> groups;
  std::ifstream in(roots.Path("/etc/group"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, ':')) fields.push_back(field);
    if (line.ends_with(':')) fields.emplace_back();
    if (fields.size() < 3 || !AllDigits(fields[2])) continue;
    GroupEntry entry{fields[0], static_cast<unsigned>(std::stoul(fields[2])), {}};
    if (fields.size() > 3) {
      std::stringstream members(fields[3]);
      while (std::getline(members, field, ',')) {
        if (!field.empty()) entry.members.push_back(field);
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

// The processes under /proc: their ids, names, the targets of their open files and the
// ptys whose master side they hold.
struct Process {
  int pid = 0;
  std::string program;
  std::vector<std::string> openFiles;
  std::set<std::string> ptyMasters;  // /dev/pts/N
};

// The pty a master descriptor belongs to: "tty-index" in its fdinfo.
std::string PtyOfMaster(const fs::path& processDir, const std::string& fd) {
  std::ifstream in(processDir / "fdinfo" / fd);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("tty-index:")) {
      std::string index = line.substr(10);
      index.erase(0, index.find_first_not_of(" \t"));
      if (AllDigits(index)) return "/dev/pts/" + index;
    }
  }
  return {};
}

std::vector<Process> ReadProcesses(const Roots& roots) {
  std::vector<Process> processes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(roots.Path("/proc"), ec)) {
    const std::string name = entry.path().filename().string();
    if (!AllDigits(name)) continue;
    Process process;
    process.pid = std::stoi(name);
    process.program = FirstLine(entry.path() / "comm");
    std::error_code fdError;  // another user's descriptors are not readable: skipped
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd.path(), linkError);
      if (linkError) continue;
      process.openFiles.push_back(target.string());
      if (target == "/dev/ptmx" || target == "/dev/pts/ptmx") {
        const std::string pty = PtyOfMaster(entry.path(), fd.path().filename().string());
        if (!pty.empty()) process.ptyMasters.insert(pty);
      }
    }
    processes.push_back(std::move(process));
  }
  return processes;
}

// The USB device above a tty's sysfs device: the first folder upwards with an idVendor.
fs::path UsbDeviceAbove(fs::path dir, const fs::path& sysRoot) {
  for (int level = 0; level < 4 && !dir.empty() && dir != sysRoot; ++level) {
    if (fs::exists(dir / "idVendor")) return dir;
    dir = dir.parent_path();
  }
  return {};
}

// Fills what sysfs knows about the tty called name; false when it has no such tty.
bool ReadSysfs(const Roots& roots, const std::string& name, PortFacts& port) {
  const fs::path tty = fs::path(roots.Path("/sys/class/tty")) / name;
  std::error_code ec;
  if (!fs::exists(tty / "dev", ec)) return false;
  const std::string dev = FirstLine(tty / "dev");
  const auto colon = dev.find(':');
  if (colon != std::string::npos && AllDigits(dev.substr(0, colon)) &&
      AllDigits(dev.substr(colon + 1))) {
    port.major = static_cast<unsigned>(std::stoul(dev.substr(0, colon)));
    port.minor = static_cast<unsigned>(std::stoul(dev.substr(colon + 1)));
  }
  const fs::path device = fs::canonical(tty / "device", ec);
  if (ec) return true;  // a tty without a device (a pty, the console)
  // The driver of the tty's device, or of the USB interface above a usb-serial port.
  for (fs::path dir = device; dir != dir.parent_path(); dir = dir.parent_path()) {
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(dir / "driver", linkError);
    if (!linkError) {
      port.driver = driver.filename().string();
      break;
    }
    if (fs::exists(dir / "idVendor")) break;
  }
  const fs::path usb = UsbDeviceAbove(device, fs::path(roots.Path("/sys")));
  if (!usb.empty()) {
    port.vendorId = FirstLine(usb / "idVendor");
    port.productId = FirstLine(usb / "idProduct");
    port.product = FirstLine(usb / "product");
  }
  return true;
}

// The ttys of /sys/class/tty on USB, sorted by name.
std::vector<std::string> UsbTtyNames(const Roots& roots) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(roots.Path("/sys/class/tty"), ec)) {
    PortFacts probe;
    const std::string name = entry.path().filename().string();
    if (ReadSysfs(roots, name, probe) && !probe.vendorId.empty()) names.push_back(name);
  }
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

void ReadUdev(const Roots& roots, PortFacts& port) {
  if (port.major == 0 && port.minor == 0) return;
  std::ifstream in(roots.Path("/run/udev/data/c" + std::to_string(port.major) + ":" +
                              std::to_string(port.minor)));
  if (!in) return;
  port.udevKnown = true;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "E:ID_MM_DEVICE_IGNORE=1") port.mmIgnore = true;
  }
}

}  // namespace

DoctorFacts ExaminePorts() {
  Roots roots;
  if (const char* sysroot = std::getenv(kSysrootVariable)) roots.prefix = sysroot;
  while (roots.prefix.ends_with('/')) roots.prefix.pop_back();
  const bool fake = !roots.prefix.empty();

  DoctorFacts facts;
  facts.available = true;
  const Identity me = CurrentIdentity();
  facts.user = me.name;
  facts.root = me.uid == 0;
  const std::vector<GroupEntry> groups = ReadGroups(roots);
  const std::vector<Process> processes = ReadProcesses(roots);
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
  if (const char* listed = std::getenv(kPortsVariable)) {
    for (const auto& path : SplitPortList(listed)) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(path, ec);
      std::string tty;
      if (!ec && real.parent_path() == "/dev") tty = real.filename().string();
      add(path, path, tty, true);
    }
  }
  for (const std::string& name : UsbTtyNames(roots)) {
    PortFacts probe;
    ReadSysfs(roots, name, probe);
    add("/dev/" + name, roots.Path("/dev/" + name), name, probe.driver == "cdc_acm");
  }

  const int self = static_cast<int>(getpid());
  for (const Candidate& candidate : candidates) {
    PortFacts port;
    port.path = candidate.path;
    port.listed = candidate.listed;
    if (!candidate.ttyName.empty()) ReadSysfs(roots, candidate.ttyName, port);
    ReadNode(candidate.node, me, groups, port);
    ReadUdev(roots, port);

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
    // permissions (ACLs, security modules) and on a lock held by a process not visible here.
    if (!fake && port.exists) {
      const OpenResult opened = OpenSerialPort(candidate.node);
      if (opened.error == OpenError::PermissionDenied) port.permitted = false;
      else if (opened.error == OpenError::Busy) port.busy = true;
      else if (opened.error != OpenError::None) port.openError = opened.reason;
    }
    facts.ports.push_back(std::move(port));
  }
  return facts;
}

}  // namespace zentor
