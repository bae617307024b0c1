// zentorctl doctor run as an unprivileged user (through setpriv) and as root: over fake /sys,
// /proc, /run/udev and /etc/group trees, and over real ptys made group-owned, held locked by
// another process, or merely open in one.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_files.h"

namespace e2e {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Exit status for a run that finds a usable port. The ModemManager cases below show that a
// reported problem can still end with this status.
constexpr int kExitOk = 0;
// Exit status for a run that finds no usable port: a port whose user lacks the group, a held port,
// or no port at all.
constexpr int kExitNoDevice = 3;
// Serves as both the uid and the gid that setpriv and the forked holder switch to.
constexpr uid_t kUnprivileged = 65534;  // nobody
constexpr gid_t kPortGid = 20;          // the group that owns the port
// CannotRun checks that this path is executable before any test hands zentorctl to it.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Why these tests cannot run here, or empty: they need root to hand the process to an
// unprivileged user and to give files away.
std::string CannotRun() {
  // Switching uid through setpriv, and chown of the fake device node to the port group, both
  // require root.
  if (geteuid() != 0) return "needs root to run zentorctl as an unprivileged user via setpriv";
  if (access(kSetpriv, X_OK) != 0) return std::string(kSetpriv) + " is missing (util-linux)";
  // UnprivilegedName dereferences the passwd entry without a check, so a missing uid 65534 must
  // end the test here.
  if (getpwuid(kUnprivileged) == nullptr) return "no user with uid 65534 on this machine";
  // The unprivileged user must be able to reach zentorctl.
  for (fs::path dir = fs::path(BinPath("zentorctl")).parent_path(); dir != dir.root_path();
       dir = dir.parent_path()) {
    // Each ancestor of the binary's directory needs the others-execute bit, because uid 65534 is
    // checked as "other". For /a/b/bin the loop checks bin, b and a, then stops before the
    // filesystem root.
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
      return "uid 65534 cannot enter " + dir.string() + " to run zentorctl";
  }
  // An empty result means the tests can run; callers pass any other text to GTEST_SKIP.
  return {};
}

// Returns pw_name without a null check, so it relies on uid 65534 existing, which CannotRun or
// DoctorAsRoot verify first. Calls with no "%u" to replace never reach it.
std::string UnprivilegedName() { return getpwuid(kUnprivileged)->pw_name; }

// text with "%u" standing for the unprivileged user's name.
std::string WithUser(std::string text) {
  // Only the first "%u" is replaced. For example, "sudo usermod -aG dialout %u" becomes the same
  // command ending in the user's name.
  const auto at = text.find("%u");
  if (at != std::string::npos) text.replace(at, 2, UnprivilegedName());
  return text;
}

// zentorctl doctor --json as the unprivileged user, with the port's group in this login or not.
RunResult Doctor(const std::string& workDir, bool withPortGroup,
                 const std::optional<std::string>& ports, const EnvOverrides& env,
                 bool json = true) {
  // setpriv sets real and effective uid and gid to 65534. The supplementary groups are either just
  // kPortGid or none. Membership in the fake /etc/group is set separately, which lets a test put
  // the user in the file but not in the login.
  std::vector<std::string> argv{kSetpriv,
                                "--reuid=" + std::to_string(kUnprivileged),
                                "--regid=" + std::to_string(kUnprivileged),
                                withPortGroup ? "--groups=" + std::to_string(kPortGid)
                                              : "--clear-groups",
                                BinPath("zentorctl"), "doctor"};
  // Without --json, doctor prints the plain report that the text checks search.
  if (json) argv.push_back("--json");
  // ports and env are passed to Run unchanged.
  return Run(argv, workDir, ports, env);
}

Json Parse(const RunResult& r) {
  // With exceptions off, invalid output yields a discarded value instead of a throw. The EXPECT
  // records the failure with both streams, and the value is still returned so the test goes on.
  Json doc = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
  return doc;
}

// The port's problems of a kind.
std::vector<Json> Problems(const Json& port, const std::string& kind) {
  std::vector<Json> found;
  // Keeps every entry whose "problem" field equals kind, in report order. Callers then assert how
  // many there are.
  for (const Json& p : port["problems"]) {
    if (p["problem"] == kind) found.push_back(p);
  }
  return found;
}

void Symlink(const std::string& target, const std::string& link) {
  // Parent directories are made first so a link can be placed deep in a tree that does not exist
  // yet. Relative targets resolve from the link's own directory.
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink(target, link);
}

// A fake root with one cdc_acm tty, ttyACM0 (166:0) on USB device 0fe1:7a40, its node owned
// by root and the port group with mode 0660, and the parts each case sets.
struct FakeTree {
  struct Setup {
    std::string groupMembers;              // of the port's group in /etc/group ("%u": the user)
    std::optional<int> holderPid;          // a process with the port open
    bool modemManager = false;             // a ModemManager process
    std::optional<bool> udevIgnoreMark;    // a udev record, with the ignore mark or not
  };

  // Sets the fake root to 0755 so the unprivileged doctor can enter and read it.
  explicit FakeTree(const Setup& s) {
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    // Every sysfs entry for the USB device and its first interface lives under this directory.
    const std::string usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    fs::create_directories(usb + "/1-2:1.0/tty/ttyACM0");
    fs::create_directories(root / "sys/bus/usb/drivers/cdc_acm");
    WriteText(usb + "/idVendor", "0fe1\n");
    WriteText(usb + "/idProduct", "7a40\n");
    WriteText(usb + "/product", "QV740XR Encoder\n");
    // From the interface directory, six ".." steps climb to the fake sys directory, so the driver
    // link lands on bus/usb/drivers/cdc_acm.
    Symlink("../../../../../../bus/usb/drivers/cdc_acm", usb + "/1-2:1.0/driver");
    WriteText(usb + "/1-2:1.0/tty/ttyACM0/dev", "166:0\n");
    // Three ".." steps from tty/ttyACM0 reach the USB device directory. The link therefore names
    // the interface directory, as a real sysfs device link does.
    Symlink("../../../1-2:1.0", usb + "/1-2:1.0/tty/ttyACM0/device");
    // The class entry climbs two levels from sys/class/tty to sys, then descends to the tty
    // directory under devices.
    Symlink("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0",
            root / "sys/class/tty/ttyACM0");
    // A tty that is no USB port is not examined.
    fs::create_directories(root / "sys/devices/virtual/tty/ttyS0");
    // ttyS0 has a device number but no USB parent or ids. The test asserts that only one port is
    // reported.
    WriteText(root / "sys/devices/virtual/tty/ttyS0/dev", "4:64\n");
    Symlink("../../devices/virtual/tty/ttyS0", root / "sys/class/tty/ttyS0");

    fs::create_directories(root / "dev");
    // The node is an empty regular file, not a character device; its owner, group and mode are
    // what the report shows.
    WriteText(root / "dev/ttyACM0", "");
    // Giving the file to gid 20 requires root; this is one reason CannotRun demands euid 0.
    EXPECT_EQ(chown((root / "dev/ttyACM0").c_str(), 0, kPortGid), 0);
    EXPECT_EQ(chmod((root / "dev/ttyACM0").c_str(), 0660), 0);

    fs::create_directories(root / "etc");
    // The fake group file names gid 20 "dialout" whatever the host calls it, so the expected group
    // name and the remedy commands stay fixed. For example, groupMembers "%u" gives a dialout line
    // that lists the unprivileged user.
    WriteText(root / "etc/group", "root:x:0:\ndialout:x:" + std::to_string(kPortGid) + ":" +
                                      WithUser(s.groupMembers) + "\nnogroup:x:65534:\n");
    // pid 1 exists in every tree as an unrelated process with no descriptors.
    fs::create_directories(root / "proc/1");
    WriteText(root / "proc/1/comm", "init\n");
    // The holder's fd 3 points at /dev/ttyACM0 as seen inside the fake root, while fd 0 points
    // elsewhere. Its comm "picocom" is what the held text shows in parentheses.
    if (s.holderPid) {
      const std::string proc = root / ("proc/" + std::to_string(*s.holderPid));
      fs::create_directories(proc + "/fd");
      WriteText(proc + "/comm", "picocom\n");
      Symlink("/dev/null", proc + "/fd/0");
      Symlink("/dev/ttyACM0", proc + "/fd/3");
    }
    // A process with this comm is what triggers the modemmanager problem, unless the port's udev
    // record carries the ignore mark.
    if (s.modemManager) {
      fs::create_directories(root / "proc/777");
      WriteText(root / "proc/777/comm", "ModemManager\n");
    }
    // The udev data file is named c<major>:<minor> after the tty's 166:0. true writes the record
    // with ID_MM_DEVICE_IGNORE=1, false writes it without the mark, and nullopt writes no file.
    // These are the three ModemManager cases.
    if (s.udevIgnoreMark) {
      fs::create_directories(root / "run/udev/data");
      WriteText(root / "run/udev/data/c166:0",
                std::string("E:ID_VENDOR_ID=0fe1\n") +
                    (*s.udevIgnoreMark ? "E:ID_MM_DEVICE_IGNORE=1\n" : ""));
    }
  }
  // ZENTOR_SYSROOT points doctor's reads at this fake tree instead of the real /sys, /proc, /run
  // and /etc.
  EnvOverrides Env() const { return {{"ZENTOR_SYSROOT", root.path()}}; }

  // Declared after no other member, so the directory exists before the constructor body builds
  // into it and lasts as long as the tree.
  TempDir root;
};

struct FakeCase {
  const char* name;
  FakeTree::Setup setup;
  // Whether setpriv gives the process kPortGid as a supplementary group.
  bool withPortGroup;
  int exitCode;
  const char* problem;     // the one problem expected, or nullptr for none
  const char* textPart;    // in its text
  const char* fixPart;     // in its fix ("%u" stands for the unprivileged user's name)
};

// Lets googletest print a failing case by its name instead of its bytes.
void PrintTo(const FakeCase& c, std::ostream* os) { *os << c.name; }

class DoctorFakeTree : public testing::TestWithParam<FakeCase> {};

TEST_P(DoctorFakeTree, NamesTheProblemAndTheFix) {
  if (const std::string why = CannotRun(); !why.empty()) GTEST_SKIP() << why;
  const FakeCase& c = GetParam();
  TempDir work;
  FakeTree tree(c.setup);
  // No ports override is given; the fake tree supplies the port.
  const RunResult r = Doctor(work.path(), c.withPortGroup, std::nullopt, tree.Env());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  const Json doc = Parse(r);
  ASSERT_EQ(doc["ports"].size(), 1u) << r.out;  // ttyS0 is no USB port
  const Json& port = doc["ports"][0];
  EXPECT_EQ(port["path"], "/dev/ttyACM0");
  EXPECT_EQ(port["driver"], "cdc_acm");
  EXPECT_EQ(port["vendorId"], "0fe1");
  EXPECT_EQ(port["productId"], "7a40");
  EXPECT_EQ(port["product"], "QV740XR Encoder");
  EXPECT_EQ(port["owner"], "root");
  EXPECT_EQ(port["group"], "dialout");
  EXPECT_EQ(port["mode"], "0660");
  EXPECT_EQ(port["device"], "166:0");
  EXPECT_EQ(doc["user"], UnprivilegedName());
  // The top-level verdict and the port's verdict must both match the exit status, because the tree
  // has exactly one port.
  EXPECT_EQ(doc["usable"], c.exitCode == kExitOk);
  EXPECT_EQ(port["usable"], c.exitCode == kExitOk);
  // A case with no expected problem stops after checking that the list is empty.
  if (c.problem == nullptr) {
    EXPECT_TRUE(port["problems"].empty()) << port.dump(2);
    return;
  }
  ASSERT_EQ(port["problems"].size(), 1u) << port.dump(2);
  const Json& problem = port["problems"][0];
  EXPECT_EQ(problem["problem"], c.problem);
  // Both checks are substring searches after "%u" has been replaced with the real user name.
  EXPECT_NE(problem["text"].get<std::string>().find(WithUser(c.textPart)), std::string::npos)
      << problem.dump(2);
  EXPECT_NE(problem["fix"].get<std::string>().find(WithUser(c.fixPart)), std::string::npos)
      << problem.dump(2);

  // The plain report says the same.
  const RunResult text = Doctor(work.path(), c.withPortGroup, std::nullopt, tree.Env(), false);
  // Reached only for cases with a problem. The plain report must carry the JSON text and remedy
  // verbatim after the "problem: " and "fix: " prefixes.
  EXPECT_EQ(text.exitCode, c.exitCode);
  EXPECT_NE(text.out.find("problem: " + problem["text"].get<std::string>()), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("fix: " + problem["fix"].get<std::string>()), std::string::npos)
      << text.out;
}

// The argument order follows Setup's fields, so the defaults give a tree with no holder, no
// ModemManager and no udev record.
FakeTree::Setup Tree(const char* groupMembers, std::optional<int> holderPid = std::nullopt,
                     bool modemManager = false, std::optional<bool> udevIgnoreMark = std::nullopt) {
  return FakeTree::Setup{groupMembers, holderPid, modemManager, udevIgnoreMark};
}

// The udev rule expected in the ModemManager remedy. It matches the fake device's vendor and
// product ids and the dialout group.
constexpr const char* kRule =
    "ATTRS{idVendor}==\"0fe1\", ATTRS{idProduct}==\"7a40\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", "
    "MODE=\"0660\", GROUP=\"dialout\"";

// notInGroup has the user neither in the file nor in the login. groupOnlyInEtcGroup has the user
// in the file but runs with --clear-groups. The ModemManager problems still exit 0 and leave the
// port usable.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorFakeTree,
    testing::Values(
        FakeCase{"fine", Tree("%u"), true, kExitOk, nullptr, "", ""},
        FakeCase{"notInGroup", Tree(""), false, kExitNoDevice, "not-in-group",
                 "%u is not in the group dialout", "sudo usermod -aG dialout %u"},
        FakeCase{"groupOnlyInEtcGroup", Tree("%u"), false, kExitNoDevice, "group-not-in-login",
                 "in the group dialout in /etc/group, but not in this login",
                 "log out and in again"},
        FakeCase{"heldByAnotherProcess", Tree("%u", 4242), true, kExitNoDevice, "held",
                 "held by process 4242 (picocom)", "kill 4242"},
        FakeCase{"modemManagerWithoutIgnoreMark", Tree("%u", std::nullopt, true, false), true,
                 kExitOk, "modemmanager", "ModemManager is running", kRule},
        FakeCase{"modemManagerWithoutUdevRecord", Tree("%u", std::nullopt, true), true, kExitOk,
                 "modemmanager", "not marked ID_MM_DEVICE_IGNORE", kRule},
        FakeCase{"modemManagerToldToIgnore", Tree("%u", std::nullopt, true, true), true,
                 kExitOk, nullptr, "", ""}),
    [](const testing::TestParamInfo<FakeCase>& info) { return std::string(info.param.name); });

// Root opens every port: run as root, doctor says whom it checked and offers --user for the
// desktop user; with --user it judges that user's groups instead of root's.
struct UserCase {
  const char* name;
  const char* groupMembers;      // of the port's group ("%u": the unprivileged user)
  bool giveUser;                 // --user with the unprivileged user's name
  // Expected status for both the plain run and the JSON run.
  int exitCode;
  const char* userLine;          // in the plain report ("%u": the unprivileged user)
  const char* problem;           // the one problem expected, or nullptr for none
  const char* fixPart;           // in its fix
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class DoctorAsRoot : public testing::TestWithParam<UserCase> {};

TEST_P(DoctorAsRoot, SaysWhomItCheckedAndChecksTheUserAskedFor) {
  // RunCtl runs zentorctl directly as root without setpriv, so only root and the passwd entry are
  // needed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (getpwuid(kUnprivileged) == nullptr) GTEST_SKIP() << "no user with uid 65534";
  const UserCase& c = GetParam();
  TempDir work;
  FakeTree tree(Tree(c.groupMembers));
  EnvOverrides env = tree.Env();
  // Without --user, the plain report must suggest "zentorctl doctor --user" with this name.
  env["SUDO_USER"] = UnprivilegedName();  // as `sudo zentorctl doctor` from that user
  std::vector<std::string> args{"doctor"};
  if (c.giveUser) args.insert(args.end(), {"--user", UnprivilegedName()});
  const RunResult text = RunCtl(args, work.path(), std::nullopt, env);
  EXPECT_EQ(text.exitCode, c.exitCode) << text.out << text.err;
  EXPECT_NE(text.out.find(WithUser(c.userLine)), std::string::npos) << text.out;
  // The "running as root" advice must appear exactly when --user is absent.
  const bool advised = text.out.find("running as root") != std::string::npos;
  EXPECT_EQ(advised, !c.giveUser) << text.out;
  if (!c.giveUser) {
    EXPECT_NE(text.out.find("zentorctl doctor --user " + UnprivilegedName()), std::string::npos)
        << text.out;
  }

  // The same arguments are run again with --json, so the JSON fields describe the same check.
  args.push_back("--json");
  const RunResult r = RunCtl(args, work.path(), std::nullopt, env);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  const Json doc = Parse(r);
  // Without --user the checked user is root itself, even though SUDO_USER names someone else.
  EXPECT_EQ(doc["user"], c.giveUser ? UnprivilegedName() : "root");
  EXPECT_EQ(doc["userGiven"], c.giveUser);
  EXPECT_TRUE(doc["runningAsRoot"]);
  // The JSON "advice" key is present only without --user, mirroring the plain report.
  EXPECT_EQ(doc.contains("advice"), !c.giveUser) << doc.dump(2);
  ASSERT_EQ(doc["ports"].size(), 1u) << r.out;
  const Json& port = doc["ports"][0];
  if (c.problem == nullptr) {
    EXPECT_TRUE(port["problems"].empty()) << port.dump(2);
    return;
  }
  ASSERT_EQ(port["problems"].size(), 1u) << port.dump(2);
  EXPECT_EQ(port["problems"][0]["problem"], c.problem);
  EXPECT_NE(port["problems"][0]["fix"].get<std::string>().find(WithUser(c.fixPart)),
            std::string::npos)
      << port.dump(2);
}

// rootItself passes with an empty member list because root opens every port. The --user cases
// judge the unprivileged user's membership in the fake group file instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorAsRoot,
    testing::Values(
        UserCase{"rootItself", "", false, kExitOk, "user checked: root", nullptr, ""},
        UserCase{"desktopUserInTheGroup", "%u", true, kExitOk, "user checked: %u (given with --user",
                 nullptr, ""},
        UserCase{"desktopUserNotInTheGroup", "", true, kExitNoDevice,
                 "user checked: %u (given with --user", "not-in-group",
                 "sudo usermod -aG dialout %u"}),
    [](const testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

// An unknown --user name is expected to end with status 2 and a message on stderr. The empty
// member list contains no "%u", so uid 65534 is never looked up.
TEST(Doctor, UnknownUserIsBadInput) {
  TempDir work;
  FakeTree tree(Tree(""));
  const RunResult r =
      RunCtl({"doctor", "--user", "no-such-user-zentor"}, work.path(), std::nullopt, tree.Env());
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("no user called no-such-user-zentor"), std::string::npos) << r.err;
}

TEST(Doctor, NoPortAtAllIsExitThree) {
  if (const std::string why = CannotRun(); !why.empty()) GTEST_SKIP() << why;
  TempDir work;
  TempDir root;
  // The fake root stays empty, with no sys/class/tty, so doctor finds no port and must say so in
  // the plain report.
  fs::permissions(root.path(), fs::perms::all);
  const RunResult r = Doctor(work.path(), true, std::nullopt, {{"ZENTOR_SYSROOT", root.path()}},
                             false);
  EXPECT_EQ(r.exitCode, kExitNoDevice) << r.out << r.err;
  EXPECT_NE(r.out.find("no serial port found"), std::string::npos) << r.out;
}

// zentorctl doctor as this user over a fake root, ended after deadline: a hang is a result
// of its own (exitCode -1, out "hung").
RunResult DoctorWithin(const std::string& workDir, const std::string& sysroot, bool json,
                       std::chrono::seconds deadline) {
  // Output goes to files in workDir and is read back only after the child has exited or been
  // killed.
  const std::string outPath = workDir + "/doctor.out";
  const std::string errPath = workDir + "/doctor.err";
  std::vector<std::string> argv{BinPath("zentorctl"), "doctor"};
  if (json) argv.push_back("--json");
  const pid_t pid = SpawnCapturing(argv, "", outPath, errPath,
                                   ChildEnvironment(std::nullopt, {{"ZENTOR_SYSROOT", sysroot}}));
  // Polls every 20 ms with WNOHANG until the child exits or the deadline passes. On the deadline
  // the child is killed and reaped, and the marker "hung" replaces its output.
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {-1, "hung", ReadText(errPath)};
    }
    usleep(20'000);
  }
  // ExitCode turns the wait status into the exit number compared with kExitOk and kExitNoDevice.
  return {ExitCode(status), ReadText(outPath), ReadText(errPath)};
}

// A fake root with one cdc_acm tty, ttyACM0 (166:0) on USB device 0fe1:7a40 with its udev
// record, and one change an attacker or a broken system could make to it.
struct HostileCase {
  const char* name;
  // Applied to the base tree after MakeHostileBase and before either run.
  std::function<void(const TempDir& root)> spoil;
  const char* unreadable;  // a part of a line of "unreadable", or nullptr for none
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The USB device directory relative to the fake root, shared by the base tree and the spoil
// functions.
const std::string kUsb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";

// Builds the same single-port tree as FakeTree but without chown, chmod or any change of user, so
// these tests need no root. The group file has no members, and the udev record carries the ignore
// mark.
void MakeHostileBase(const TempDir& root) {
  fs::create_directories(root / (kUsb + "/1-2:1.0/tty/ttyACM0"));
  fs::create_directories(root / "sys/bus/usb/drivers/cdc_acm");
  WriteText(root / (kUsb + "/idVendor"), "0fe1\n");
  WriteText(root / (kUsb + "/idProduct"), "7a40\n");
  WriteText(root / (kUsb + "/product"), "QV740XR Encoder\n");
  Symlink("../../../../../../bus/usb/drivers/cdc_acm", root / (kUsb + "/1-2:1.0/driver"));
  WriteText(root / (kUsb + "/1-2:1.0/tty/ttyACM0/dev"), "166:0\n");
  Symlink("../../../1-2:1.0", root / (kUsb + "/1-2:1.0/tty/ttyACM0/device"));
  Symlink("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0",
          root / "sys/class/tty/ttyACM0");
  fs::create_directories(root / "dev");
  WriteText(root / "dev/ttyACM0", "");
  fs::create_directories(root / "etc");
  // gid 20 with an empty member list.
  WriteText(root / "etc/group", "root:x:0:\ndialout:x:20:\n");
  fs::create_directories(root / "proc/1");
  WriteText(root / "proc/1/comm", "init\n");
  fs::create_directories(root / "run/udev/data");
  // The record holds only the ignore mark.
  WriteText(root / "run/udev/data/c166:0", "E:ID_MM_DEVICE_IGNORE=1\n");
}

// The old file is removed first because create_symlink and mkfifo fail on a path that already
// exists.
void Replace(const std::string& path, const std::function<void(const std::string&)>& make) {
  fs::remove(path);
  make(path);
}

class DoctorHostileTree : public testing::TestWithParam<HostileCase> {};

// Nothing in the tree ends doctor with an exception, hangs it or makes it read a huge file;
// what could not be read is named; text from the tree reaches the terminal escaped.
TEST_P(DoctorHostileTree, EndsCleanlyAndNamesWhatItCouldNotRead) {
  const HostileCase& c = GetParam();
  TempDir work;
  TempDir root;
  MakeHostileBase(root);
  c.spoil(root);
  // Every case runs twice, once with the plain report and once with JSON, and must pass the same
  // checks both times.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    const auto start = std::chrono::steady_clock::now();
    // The 20 s deadline only guards against a hang; the 5 s expectation below is the actual speed
    // requirement.
    const RunResult r = DoctorWithin(work.path(), root.path(), json, std::chrono::seconds(20));
    const auto took = std::chrono::steady_clock::now() - start;
    // A hung run ends the case here, because its output is only the marker.
    ASSERT_NE(r.out, "hung") << r.err;
    EXPECT_LT(took, std::chrono::seconds(5));
    // Only the two normal statuses are allowed, whatever was spoiled.
    EXPECT_TRUE(r.exitCode == kExitOk || r.exitCode == kExitNoDevice) << r.exitCode << r.err;
    // These stderr texts are treated as signs that an error escaped instead of being reported.
    EXPECT_EQ(r.err.find("unexpected error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("filesystem error"), std::string::npos) << r.err;
    // Terminal control bytes from the tree must never reach stdout raw; int{control} prints the
    // offending byte as a number.
    for (const char control : {'\x1b', '\x07', '\x9b'}) {
      EXPECT_EQ(r.out.find(control), std::string::npos) << int{control} << "\n" << r.out;
    }
    // Cases with no expected part check only the rules above.
    if (!c.unreadable) continue;
    if (json) {
      const Json doc = Parse(r);
      std::string lines;
      // The JSON "unreadable" array is joined with line ends so the expected part can be searched
      // as in the plain report.
      for (const Json& line : doc["unreadable"]) lines += line.get<std::string>() + "\n";
      EXPECT_NE(lines.find(c.unreadable), std::string::npos) << lines;
    } else {
      EXPECT_NE(r.out.find(c.unreadable), std::string::npos) << r.out;
    }
  }
}

// The same, where the tree's text is shown: the product string and a holder's name come out
// escaped, the way zentorctl shows every text from outside.
TEST(DoctorHostileTree, TextFromTheTreeIsEscaped) {
  TempDir work;
  TempDir root;
  MakeHostileBase(root);
  // The product string embeds an escape sequence and a bell byte.
  WriteText(root / (kUsb + "/product"), "EV\x1b[31mIL\x07\n");
  fs::create_directories(root / "proc/4242/fd");
  // pid 4242 holds the port through fd 3, and its comm embeds control bytes, including 0x9b.
  WriteText(root / "proc/4242/comm", "ev\x1b]0;x\x07il\x9b\n");
  Symlink("/dev/ttyACM0", root / "proc/4242/fd/3");
  const RunResult r = DoctorWithin(work.path(), root.path(), false, std::chrono::seconds(20));
  // Status 3 follows from the port being held by 4242.
  EXPECT_EQ(r.exitCode, kExitNoDevice) << r.out << r.err;
  // The plain report shows the product quoted, with each control byte written as \x and two
  // uppercase hex digits.
  EXPECT_NE(r.out.find("\"EV\\x1B[31mIL\\x07\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("held by process 4242 (ev\\x1B]0;x\\x07il\\x9B)"), std::string::npos)
      << r.out;
  for (const char control : {'\x1b', '\x07'}) {
    EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
  }
  const RunResult json = DoctorWithin(work.path(), root.path(), true, std::chrono::seconds(20));
  // The JSON keeps the raw product bytes; parsing gives back the exact original string.
  EXPECT_EQ(Parse(json)["ports"][0]["product"], "EV\x1b[31mIL\x07");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorHostileTree,
    testing::Values(
        HostileCase{"DeviceNumbersOutOfRange",
                    [](const TempDir& root) {
                      // A 20-digit major number does not fit any integer type; doctor must report
                      // it as unreadable instead of overflowing.
                      WriteText(root / (kUsb + "/1-2:1.0/tty/ttyACM0/dev"),
                                "99999999999999999999:1\n");
                    },
                    "no device number"},
        HostileCase{"GroupIdOutOfRange",
                    [](const TempDir& root) {
                      // A group id that fits no integer type must not end the run; only the
                      // general checks apply.
                      WriteText(root / "etc/group", "dialout:x:99999999999999999999:me\n");
                    },
                    nullptr},
        HostileCase{"ProcessIdOutOfRange",
                    [](const TempDir& root) {
                      // A /proc entry whose name fits no pid type must be skipped without error.
                      fs::create_directories(root / "proc/99999999999999999999");
                      WriteText(root / "proc/99999999999999999999/comm", "x\n");
                    },
                    nullptr},
        HostileCase{"DeviceLinkLoop",
                    [](const TempDir& root) {
                      // device points to loop and loop points back, so resolving either fails with
                      // the ELOOP message.
                      const std::string tty = root / (kUsb + "/1-2:1.0/tty/ttyACM0/");
                      Replace(tty + "device", [&](const std::string& p) { Symlink("loop", p); });
                      Symlink("device", tty + "loop");
                    },
                    "Too many levels of symbolic links"},
        HostileCase{"UsbIdLinkLoop",
                    [](const TempDir& root) {
                      // / binds tighter than +, so this is the USB directory followed by a slash.
                      const std::string usb = root / kUsb + "/";
                      Replace(usb + "idVendor", [&](const std::string& p) { Symlink("loop", p); });
                      Symlink("idVendor", usb + "loop");
                    },
                    "Too many levels of symbolic links"},
        HostileCase{"UdevRecordIsAFifo",
                    [](const TempDir& root) {
                      // Opening a FIFO for reading blocks with no writer, so doctor must check the
                      // file type before opening. The ASSERT inside the lambda returns only from
                      // the lambda.
                      Replace(root / "run/udev/data/c166:0",
                              [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); });
                    },
                    "c166:0: not a regular file"},
        HostileCase{"UdevRecordIsRandom",
                    [](const TempDir& root) {
                      // /dev/urandom never ends, so it must be rejected as not a regular file
                      // rather than read.
                      Replace(root / "run/udev/data/c166:0",
                              [](const std::string& p) { Symlink("/dev/urandom", p); });
                    },
                    "c166:0: not a regular file"},
        HostileCase{"ProductIsAFifo",
                    [](const TempDir& root) {
                      Replace(root / (kUsb + "/product"),
                              [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); });
                    },
                    "product: not a regular file"},
        HostileCase{"ProductIsTwoGibibytes",
                    [](const TempDir& root) {
                      // Sparse zeros with no line end: nothing is written to the disk.
                      const std::string product = root / (kUsb + "/product");
                      WriteText(product, "");
                      // 2ull << 30 is 2147483648 bytes. Doctor must refuse it by size rather than
                      // read it in search of a line end.
                      fs::resize_file(product, 2ull << 30);
                    },
                    "product: larger than 4096 bytes"},
        HostileCase{"UsbIdsThatAreNotIds",
                    [](const TempDir& root) {
                      // The vendor file holds text with quotes and a semicolon instead of four hex
                      // digits, so doctor must report no USB ids.
                      WriteText(root / (kUsb + "/idVendor"), "0fe1' /etc/x; echo '\n");
                    },
                    "no USB vendor and product id"},
        HostileCase{"ProcessNameIsAFifo",
                    [](const TempDir& root) {
                      // The FIFO replaces pid 1's comm, which doctor reads for every process.
                      Replace(root / "proc/1/comm",
                              [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); });
                    },
                    "comm: not a regular file"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The device side of a fresh pty, owned by root and the port group, mode 0660.
class GroupOwnedPty {
 public:
  // posix_openpt opens the master side; grantpt and unlockpt make the device side openable;
  // ptsname gives its path. On any failure path_ stays or becomes empty, which every test asserts
  // against.
  GroupOwnedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    if (chown(path_.c_str(), 0, kPortGid) != 0 || chmod(path_.c_str(), 0660) != 0) path_.clear();
  }
  // Closing the master when the object goes out of scope ends the pty.
  ~GroupOwnedPty() {
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  // Exposed so a forked child can close its inherited copy; O_CLOEXEC acts only on exec, not on
  // fork.
  int master() const { return master_; }

 private:
  // Stays -1 when posix_openpt fails, so the destructor skips close.
  int master_ = -1;
  std::string path_;
};

// The host's name for gid 20, or the bare number when the host has none. The real-pty tests
// compare this with the report's group.
std::string PortGroupName() {
  const group* g = getgrgid(kPortGid);
  return g ? g->gr_name : std::to_string(kPortGid);
}

// The real pty's entry in the report, by path.
Json PortEntry(const Json& doc, const std::string& path) {
  // Looks the port up by path because a real system can report other ports as well.
  for (const Json& port : doc["ports"]) {
    if (port["path"] == path) return port;
  }
  // Records a failure and returns an empty object so the caller's checks run and fail with it.
  ADD_FAILURE() << path << " not in " << doc.dump(2);
  return Json::object();
}

TEST(DoctorRealPty, NamesTheGroupTheUserLacks) {
  if (const std::string why = CannotRun(); !why.empty()) GTEST_SKIP() << why;
  // If the host's group file already lists the user in gid 20, a run without the login group would
  // report group-not-in-login instead of not-in-group, as in the fake-tree case.
  const group* g = getgrgid(kPortGid);
  if (g != nullptr) {
    for (char** member = g->gr_mem; *member; ++member) {
      if (UnprivilegedName() == *member) GTEST_SKIP() << UnprivilegedName() << " is in group " << kPortGid;
    }
  }
  TempDir work;
  GroupOwnedPty pty;
  ASSERT_FALSE(pty.path().empty());
  // This runs over the real system with the pty as the port and with no supplementary group.
  const RunResult r = Doctor(work.path(), false, pty.path(), {});
  EXPECT_EQ(r.exitCode, kExitNoDevice) << r.out << r.err;
  const Json port = PortEntry(Parse(r), pty.path());
  EXPECT_EQ(port["group"], PortGroupName());
  EXPECT_EQ(port["mode"], "0660");
  EXPECT_FALSE(port["usable"]);
  const auto problems = Problems(port, "not-in-group");
  ASSERT_EQ(problems.size(), 1u) << port.dump(2);
  EXPECT_NE(problems[0]["fix"].get<std::string>().find("sudo usermod -aG " + PortGroupName() +
                                                       " " + UnprivilegedName()),
            std::string::npos);
}

TEST(DoctorRealPty, NamesTheProcessThatHoldsItLocked) {
  if (const std::string why = CannotRun(); !why.empty()) GTEST_SKIP() << why;
  TempDir work;
  GroupOwnedPty pty;
  ASSERT_FALSE(pty.path().empty());
  // A pipe serves as a handshake: the child writes one byte only after it has opened and locked
  // the port.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The same unprivileged user in the port's group, holding the port with a lock, as a
    // terminal program does. Dumpable again after the change of user, so that user may
    // read its /proc entry.
    close(pty.master());  // a holder of the master side would be the device end itself
    // setgroups and setgid come before setuid because, once the uid changes, the child can no
    // longer change its groups.
    const gid_t groups[] = {kPortGid};
    if (setgroups(1, groups) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)
      _exit(1);
    prctl(PR_SET_DUMPABLE, 1);
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    // The exclusive lock is non-blocking, so a failure exits at once instead of waiting. The
    // descriptor stays open through pause.
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    // The child waits here until the parent kills it.
    pause();
    _exit(0);
  }
  // The parent closes its write end so that a child that dies without writing gives EOF, not a
  // read that blocks forever.
  close(ready[1]);
  char byte = 0;
  const bool locked = read(ready[0], &byte, 1) == 1;
  close(ready[0]);

  RunResult r;
  // Doctor runs only while the lock is held. The child is killed and reaped before the ASSERT so a
  // failed check cannot leave it running.
  if (locked) r = Doctor(work.path(), true, pty.path(), {});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(locked) << "the holder could not open and lock " << pty.path();

  EXPECT_EQ(r.exitCode, kExitNoDevice) << r.out << r.err;
  const Json port = PortEntry(Parse(r), pty.path());
  EXPECT_EQ(port["group"], PortGroupName());
  EXPECT_FALSE(port["usable"]);
  // Only the child counts as a holder; the master side this test keeps open is not listed.
  ASSERT_EQ(port["holders"].size(), 1u) << port.dump(2);
  EXPECT_EQ(port["holders"][0]["pid"], holder);
  const auto problems = Problems(port, "held");
  ASSERT_EQ(problems.size(), 1u) << port.dump(2);
  EXPECT_NE(problems[0]["text"].get<std::string>().find("held by process " +
                                                        std::to_string(holder)),
            std::string::npos);
  // The child's process carries the port's group, so the only problem must be the lock, not the
  // group.
  EXPECT_TRUE(Problems(port, "not-in-group").empty()) << port.dump(2);
}

// The simulator keeps both sides of its pty open: it is the device, not a program in the way.
TEST(DoctorRealPty, TheSimulatorIsTheDeviceEndNotAHolder) {
  TempDir dir;
  // link() gives the path of the simulator's pty, which doctor is pointed at as the port.
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  const RunResult r = RunCtl({"doctor", "--json"}, dir.path(), sim.link());
  EXPECT_EQ(r.exitCode, kExitOk) << r.out << r.err;
  const Json port = PortEntry(Parse(r), sim.link());
  EXPECT_TRUE(port["usable"]) << port.dump(2);
  // The simulator has both sides open, yet it must not appear as a holder.
  EXPECT_TRUE(port["holders"].empty()) << port.dump(2);
  EXPECT_TRUE(port["problems"].empty()) << port.dump(2);
}

// A program that merely has the port open (no lock, no exclusive mode) is in the way only
// when the device does not answer through the port.
TEST(DoctorRealPty, AnOpenPortIsUsableWhenTheDeviceAnswersThroughIt) {
  TempDir dir;
  SimProcess sim(dir, {"--model", "QV740XR"});
  ASSERT_TRUE(sim.started());
  // This test process opens the device side itself, with no lock and no exclusive mode.
  const int held = open(sim.link().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const RunResult r = RunCtl({"doctor", "--json"}, dir.path(), sim.link());
  // Both runs happen while the port is still held open; it is closed only afterwards.
  const RunResult text = RunCtl({"doctor"}, dir.path(), sim.link());
  close(held);
  EXPECT_EQ(r.exitCode, kExitOk) << r.out << r.err;
  const Json port = PortEntry(Parse(r), sim.link());
  EXPECT_TRUE(port["usable"]) << port.dump(2);
  EXPECT_EQ(port["identified"], true);
  ASSERT_EQ(port["holders"].size(), 1u) << port.dump(2);
  // The holder is this test process. Because the simulator answered (identified is true), it
  // appears as a note and not as a problem.
  EXPECT_EQ(port["holders"][0]["pid"], getpid());
  EXPECT_TRUE(port["problems"].empty()) << port.dump(2);
  ASSERT_EQ(port["notes"].size(), 1u) << port.dump(2);
  EXPECT_NE(port["notes"][0].get<std::string>().find("process " + std::to_string(getpid())),
            std::string::npos);
  EXPECT_NE(text.out.find("can be used: yes"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("note: also open in process " + std::to_string(getpid())),
            std::string::npos)
      << text.out;
}

TEST(DoctorRealPty, AnOpenPortWithoutAnAnswerIsHeld) {
  TempDir work;
  GroupOwnedPty pty;  // this test holds the master side and never answers
  ASSERT_FALSE(pty.path().empty());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The child keeps only the device side open, so nothing answers on the master side.
    close(pty.master());  // a holder of the master side would be the device end itself
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    // The child opens without a lock, then signals the parent that the port is open.
    if (fd < 0 || write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool opened = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  RunResult r;
  // Doctor runs only once the holder has the port open.
  if (opened) r = RunCtl({"doctor", "--json"}, work.path(), pty.path());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(opened) << "the holder could not open " << pty.path();

  EXPECT_EQ(r.exitCode, kExitNoDevice) << r.out << r.err;
  const Json port = PortEntry(Parse(r), pty.path());
  EXPECT_FALSE(port["usable"]);
  EXPECT_EQ(port["identified"], false);
  const auto problems = Problems(port, "held");
  ASSERT_EQ(problems.size(), 1u) << port.dump(2);
  // The holder's pid is followed by its name in parentheses.
  EXPECT_NE(problems[0]["text"].get<std::string>().find("held by process " +
                                                        std::to_string(holder) +
                                                        " (" ),
            std::string::npos);
  // With no answer through the port, the open holder becomes a held problem, and its text says the
  // device does not answer.
  EXPECT_NE(problems[0]["text"].get<std::string>().find("does not answer"), std::string::npos);
}

}  // namespace
}  // namespace e2e
