// Device work is never re-entered. Message boxes and file dialogs run nested event loops in
// which timers fire; a timer handler that finds device work in progress re-arms itself and
// returns, and closing waits until the work in progress has ended.
#pragma once

class DeviceWorkGuard {
 public:
  DeviceWorkGuard() { ++depth_; }
  ~DeviceWorkGuard() { --depth_; }
  DeviceWorkGuard(const DeviceWorkGuard&) = delete;
  DeviceWorkGuard& operator=(const DeviceWorkGuard&) = delete;

  static bool Busy() { return depth_ > 0; }

 private:
  static inline int depth_ = 0;
};
