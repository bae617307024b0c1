// CZentorApp: the application. Settles the start-up environment from the current directory,
// then runs the main window modally; the program ends when the window closes.
#pragma once

#include <QApplication>

#include <optional>
#include <ostream>
#include <string>

// The exit code when the current directory cannot be determined (as for a --folder that
// does not exist).
inline constexpr int kExitNoWorkingFolder = 2;

// The current directory as the working folder. When it cannot be determined (deleted), says
// so on err and in a message box and gives nothing.
std::optional<std::string> StartingWorkingFolder(std::ostream& err);

class CZentorApp : public QApplication {
 public:
  CZentorApp(int& argc, char** argv);
  // Start-up in order; returns false once the main window has closed, or when start-up
  // stopped before it (ExitCode tells).
  bool InitInstance();
  // Before InitInstance: the folder of the write history (empty: none is kept).
  void KeepHistoryIn(std::string folder) { m_HistoryFolder = std::move(folder); }
  // What the program ends with: 0, or kExitNoWorkingFolder.
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_ = 0;
  std::string m_HistoryFolder;
};
