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

  bool Open();
  // Closes both handles: whoever has the device side open sees a hang-up.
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
  int master_ = -1;
  int deviceSide_ = -1;
  int closeWatch_ = -1;
  std::string path_;
};

// Points linkPath at target, replacing an older link atomically.
bool PointLink(const std::string& linkPath, const std::string& target);
// Removes linkPath if it still points at target.
void RemoveLink(const std::string& linkPath, const std::string& target);

}  // namespace zentor::sim
