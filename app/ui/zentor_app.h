// CZentorApp: the application. Settles the start-up environment from the current directory,
// then runs the main window modally; the program ends when the window closes.
#pragma once

#include <QApplication>

class CZentorApp : public QApplication {
 public:
  CZentorApp(int& argc, char** argv);
  // Start-up in order; returns false once the main window has closed.
  bool InitInstance();
};
