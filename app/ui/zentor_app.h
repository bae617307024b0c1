// CZentorApp: the application. Settles the start-up environment from the current directory,
// then runs the main window modally; the program ends when the window closes.
#pragma once

#include <QApplication>
#include <string>

class CZentorApp : public QApplication {
 public:
  CZentorApp(int& argc, char** argv);
  // Start-up in order; returns false once the main window has closed.
  bool InitInstance();
  // Before InitInstance: the folder of the write history (empty: none is kept).
  void KeepHistoryIn(std::string folder) { m_HistoryFolder = std::move(folder); }

 private:
  std::string m_HistoryFolder;
};
