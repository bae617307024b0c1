// Start-up of the desktop tool.
#include "app/ui/zentor_app.h"

#include <filesystem>
#include <system_error>

#include "app/ui/zentor_dlg.h"
#include "platform/environment.h"
#include "progress/report.h"
#include "progress/ui/gui_prompts.h"
#include "res/pictures.h"
#include "platform/file_path.h"

CZentorApp::CZentorApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zentor"));
  setWindowIcon(AppIcon());
}

bool CZentorApp::InitInstance() {
  // Folders, service modes and language come from the directory the tool was started in.
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  WindowSession window(SettleEnvironment(error ? std::string() : zentor::PathToUtf8(current),
                                         ProcessEnvironment()));
  window.historyFolder = m_HistoryFolder;

  GuiPrompts prompts;
  SetPrompts(&prompts);
  {
    CZentorDlg dialog(window);
    dialog.exec();
  }
  SetPrompts(nullptr);
  return false;
}
