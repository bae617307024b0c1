// What the system says about the device's serial ports, for `zentorctl doctor`: who owns
// each port, who may open it, who holds it, and whether ModemManager is told to leave it
// alone. Gathering the facts is platform work (port_doctor_linux.cpp); on other systems
// ExaminePorts reports that the checks are not available. Judging the facts is the caller's.
#pragma once

#include <string>
#include <vector>

namespace zentor {

// The environment variable naming a folder that stands in for / when reading /sys, /proc,
// /run/udev, /etc/group and the /dev nodes of the ttys found in /sys (fake trees for tests).
inline constexpr const char* kSysrootVariable = "ZENTOR_SYSROOT";

struct PortHolder {
  int pid = 0;
  std::string program;  // the process's name (/proc/PID/comm), empty when unreadable
};

struct PortFacts {
  std::string path;           // as listed, or /dev/NAME for a tty found in sysfs
  bool listed = false;        // one of the ports `zentorctl ports` tries
  bool exists = false;
  // From sysfs; empty when the port is no tty the kernel knows or not on USB.
  std::string driver;         // e.g. cdc_acm
  std::string vendorId;       // four hexadecimal digits, as sysfs writes them
  std::string productId;
  std::string product;        // the USB device's product string
  // The device node.
  std::string owner;          // user name, else the number
  std::string group;          // group name, else the number
  unsigned gid = 0;
  unsigned mode = 0;          // permission bits
  unsigned major = 0, minor = 0;
  bool charDevice = false;
  // This user and the node's group.
  bool permitted = false;     // the mode bits let this user read and write it
  bool inGroupNow = false;    // the node's group is among this login's groups
  bool inGroupListed = false; // /etc/group (or the user's primary group) has the user in it
  // Trying it.
  bool busy = false;          // another program has it locked or opened exclusively
  std::string openError;      // why a real open failed otherwise; empty when it opened
  std::vector<PortHolder> holders;  // other processes that have it open
  bool udevKnown = false;     // /run/udev/data/c<major>:<minor> exists
  bool mmIgnore = false;      // ... and marks ID_MM_DEVICE_IGNORE=1
};

struct DoctorFacts {
  bool available = false;     // false where these checks do not exist (Windows)
  std::string user;           // the user checked: its name, else the number
  bool root = false;          // zentorctl runs as root
  // The user checked is not the one running zentorctl (ExaminePorts was given a name). Its
  // groups are those of the group database, which its next login receives; the ports are
  // judged from their owner, group and mode, as an open by this process says nothing of them.
  bool otherUser = false;
  bool userKnown = true;      // false: no user of the given name, nothing else examined
  bool realNodes = true;      // false: the ports are nodes of a fake tree (ZENTOR_SYSROOT)
  bool modemManagerRunning = false;
  std::vector<PortFacts> ports;
  // Files that should have told something and could not be read, each with why ("... is a
  // FIFO, not a regular file", "... larger than 4096 bytes", a link loop, a number out of
  // range). Missing files and other users' processes are no news and are not listed.
  std::vector<std::string> unreadable;
};

// The ports `ports` lists (in its order), then every other USB serial tty the kernel knows,
// judged for the user running this process, or for the user called userName when it is not
// empty.
DoctorFacts ExaminePorts(const std::string& userName = {});

}  // namespace zentor
