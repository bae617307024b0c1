// What the three windows share: the device session of the main window's connection, the
// start-up environment and the workflow options (the firmware reload request among them).
// The application owns one and hands it to the main window, which hands it to its pages.
#pragma once

#include <string>

#include "link/device_session.h"
#include "platform/environment.h"

struct WindowSession {
  explicit WindowSession(StartupEnvironment environment)
      : env(std::move(environment)), options(OptionsFor(env)) {}

  DeviceSession session;
  StartupEnvironment env;
  WorkflowOptions options;
  // Where the record the device held is kept before each write; empty: nothing is kept.
  std::string historyFolder;
};
