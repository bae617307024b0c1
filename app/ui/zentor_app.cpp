// Start-up of the desktop tool.
#include "app/ui/zentor_app.h"

#include <iostream>

#include "app/ui/zentor_dlg.h"
#include "i18n/utf.h"
#include "platform/environment.h"
#include "platform/working_folder.h"
#include "progress/report.h"
#include "progress/ui/gui_prompts.h"
#include "res/pictures.h"

std::optional<std::string> StartingWorkingFolder(std::ostream& err) {
  std::string folder, why;
  if (zentor::CurrentWorkingFolder(folder, why)) return folder;
  // Without it nothing below the working folder can be found; going on with "" would read
  // firmware, logos and configurations from the root of the disk.
  const std::string text = "The working folder cannot be determined (the current directory: " +
                           why + "). Start Zentor from an existing folder.";
  err << "zentor: " << text << std::endl;
  Prompt().MessageBox(TextFromUtf8(text), Prompts::Icon::Error);
  return std::nullopt;
}

CZentorApp::CZentorApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zentor"));
  setWindowIcon(AppIcon());
}

bool CZentorApp::InitInstance() {
  GuiPrompts prompts;
  SetPrompts(&prompts);
  // Folders, service modes and language come from the directory the tool was started in.
  if (const std::optional<std::string> folder = StartingWorkingFolder(std::cerr)) {
    WindowSession window(SettleEnvironment(*folder, ProcessEnvironment()));
    window.historyFolder = m_HistoryFolder;
    CZentorDlg dialog(window);
    const CloseOnStopRequest closeOnStop(dialog);
    dialog.exec();
  } else {
    exitCode_ = kExitNoWorkingFolder;
  }
  SetPrompts(nullptr);
  return false;
}
