// The pseudo-terminal the simulated device sits behind, and the symlink that follows it.
#pragma once

#include <string>

namespace zentor::sim {

// A raw pty pair. The device reads and writes the master; the tool opens the path of the
// device side. The simulator keeps its own handle on the device side so the master never
// reports a hang-up between the tool's opens.
class Pty {
 public:
  Pty() = default;
  ~Pty() { Close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens a fresh pair; a device side kept by HangUp is let go once the new pair is open.
  bool Open();
  // Whoever has the device side open sees a hang-up and its path goes away. The simulator
  // keeps its handle on the old device side until the next Open: while it does, the system
  // cannot give the old number to another pseudo-terminal, so a tool that looks for the
  // device at its old path meanwhile finds nothing rather than another program's device.
  void HangUp();
  // Closes every handle.
  void Close();
  bool IsOpen() const { return master_ >= 0; }
  int Master() const { return master_; }
  const std::string& Path() const { return path_; }

  // Readable when a client has opened or closed the device side (-1 when that cannot be
  // watched).
  int ClientCloseWatch() const { return closeWatch_; }
  // Called when ClientCloseWatch() is readable: ends the exclusive mode a client set. A real
  // port forgets it when its last user closes it, however that user ended; this tty stays
  // open through the simulator's own handle, so it would otherwise stay locked after a
  // client that was killed before it could clear the mode itself.
  void ClientClosed();

 private:
  void ClosePair();  // master, device side and watch of the current pair

  int master_ = -1;
  int deviceSide_ = -1;
  int heldSide_ = -1;  // the device side of the pair before the last hang-up
  int closeWatch_ = -1;
  std::string path_;
};

// Points linkPath at target, replacing an older link atomically.
bool PointLink(const std::string& linkPath, const std::string& target);
// Removes linkPath if it still points at target.
void RemoveLink(const std::string& linkPath, const std::string& target);

}  // namespace zentor::sim
