/*
 * Starts ser2net and the python3-serial RFC 2217 example as child processes on loopback ports,
 * each configured through files or a small wrapper program in the test's folder. Each constructor
 * then polls /proc/net/tcp and tcp6 until its ports show a listening socket, and records the
 * outcome in started_. Free ports come from binding port 0 and reading back the port the kernel
 * chose. Stop and the destructors share Terminate, which sends SIGTERM, reaps the child and sets
 * its pid to -1, so calling Stop before destruction ends the child only once.
 */
#include "tests/support/serial_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/process.h"

namespace testsupport {
namespace {

void Terminate(pid_t* pid) {
  // A pid of -1 means never started or already reaped, so a second call does nothing.
  if (*pid <= 0) return;
  ::kill(*pid, SIGTERM);
  WaitStatus(*pid);
  *pid = -1;
}

// Whether /proc/net/tcp (or tcp6) has a listening socket on port.
bool Listening(int port) {
  char local[16];
  // Port 8080 gives ":1F90", the uppercase hex form that the tables put after the local address.
  std::snprintf(local, sizeof local, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      // A row reads as slot, local "address:port" in hex, remote, then the state in hex, where 0A
      // is a listening socket.
      fields >> slot >> address >> remote >> state;
      // Only the last five characters are compared, so the port matches on whatever local address,
      // IPv4 or IPv6, it is bound.
      if (state == "0A" && address.size() > 5 &&
          address.compare(address.size() - 5, 5, local) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

bool WaitForListener(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms, so a listener is noticed at most about 20 ms late.
  while (std::chrono::steady_clock::now() < deadline) {
    if (Listening(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Ser2net::Ser2net(const TempDir& dir, const std::string& device, const std::string& address)
    : host_(address.find(':') == std::string::npos ? address : "[" + address + "]"),
      rfcPort_(FreeLoopbackPort()),
      rawPort_(FreeLoopbackPort()) {
  const std::string config = dir / "ser2net.yaml";
  // Both accepters serve the same device, one speaking RFC 2217 on rfcPort_ and one plain TCP on
  // rawPort_.
  std::ofstream(config) << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp," << address << "," << rfcPort_ << "\n"
                        << "  connector: serialdev," << device << ",115200n81,local\n"
                        << "connection: &raw\n"
                        << "  accepter: tcp," << address << "," << rawPort_ << "\n"
                        << "  connector: serialdev," << device << ",115200n81,local\n";
  // -n: stays in the foreground, so its process id is the one to end.
  pid_ = SpawnCapturing({"/usr/sbin/ser2net", "-n", "-c", config, "-P", dir / "ser2net.pid"},
                        dir.path(), dir / "ser2net.out", dir / "ser2net.err",
                        ChildEnvironment(std::nullopt));
  // Because && short-circuits, the raw port is not waited for once the RFC 2217 port failed to
  // appear within its 10 s.
  started_ = WaitForListener(rfcPort_) && WaitForListener(rawPort_);
}

Ser2net::~Ser2net() { Stop(); }
void Ser2net::Stop() { Terminate(&pid_); }

std::string PyRfc2217ServerScript() {
  const std::string path = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";
  return Exists(path) ? path : std::string();
}

PyRfc2217Server::PyRfc2217Server(const TempDir& dir, const std::string& device, int tcpPort)
    : port_(tcpPort ? tcpPort : FreeLoopbackPort()) {
  const std::string script = PyRfc2217ServerScript();
  // Without the script, pid_ stays -1 and started_ stays false, so Stop has nothing to end.
  if (script.empty()) return;
  // The example binds every interface: its bind is narrowed to the loopback here. It also
  // sets and polls the modem lines, which a pty has not: those calls do nothing here, as on
  // a port without the lines. The example itself runs as it ships.
  const std::string program =
      "import errno, fcntl, runpy, socket, sys, termios\n"
      "bind = socket.socket.bind\n"
      "socket.socket.bind = lambda s, a: bind(s, ('127.0.0.1', a[1]) if a[0] == '' else a)\n"
      "ioctl = fcntl.ioctl\n"
      "def lines_ioctl(fd, request, arg=0, *rest):\n"
      "    try:\n"
      "        return ioctl(fd, request, arg, *rest)\n"
      "    except OSError as e:\n"
      "        if e.errno != errno.ENOTTY or request not in (\n"
      "                termios.TIOCMBIS, termios.TIOCMBIC, termios.TIOCMGET):\n"
      "            raise\n"
      "        return arg\n"
      "fcntl.ioctl = lines_ioctl\n"
      "sys.argv = [sys.argv[1]] + sys.argv[2:]\n"
      "runpy.run_path(sys.argv[0], run_name='__main__')\n";
  // Under python3 -c, sys.argv is ["-c", script, "-p", port, device], and the program turns it
  // into [script, "-p", port, device] so the example sees its usual arguments.
  pid_ = SpawnCapturing({"/usr/bin/python3", "-c", program, script, "-p", std::to_string(port_),
                         device},
                        dir.path(), dir / "pyserver.out", dir / "pyserver.err",
                        ChildEnvironment(std::nullopt));
  started_ = WaitForListener(port_);
}

PyRfc2217Server::~PyRfc2217Server() { Stop(); }
void PyRfc2217Server::Stop() { Terminate(&pid_); }

}  // namespace testsupport
