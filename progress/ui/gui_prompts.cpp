// Message boxes, file dialogs and tones of the desktop tool.
#include "progress/ui/gui_prompts.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QMessageBox>
#include <QSettings>
#include <QVariant>

#include "progress/ui/tone.h"

namespace {

const QString kCaption = QStringLiteral("Zentor");

QMessageBox::Icon BoxIcon(Prompts::Icon icon) {
  switch (icon) {
    case Prompts::Icon::Information:
      return QMessageBox::Information;
    case Prompts::Icon::Exclamation:
      return QMessageBox::Warning;
    case Prompts::Icon::Error:
      return QMessageBox::Critical;
    case Prompts::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Boxes and dialogs belong to the window the user is looking at.
QWidget* OwnerWindow() { return QApplication::activeWindow(); }

// The tool stores nothing between runs, but Qt's own file dialog keeps its history, sizes and
// last folder in the user's settings (QtProject.conf). Settings files of the user are placed
// below a path that can never be a folder, so nothing is read and nothing is written there.
void KeepNoSettings() {
  static const bool done = [] {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope,
                         QStringLiteral("/dev/null/zentor-keeps-no-settings"));
    }
    return true;
  }();
  (void)done;
}

// Where the settings are not files (Windows: the registry, which no path moves), the dialog
// still writes its state when it is destroyed: this puts the dialog's group back as it was
// once the dialog is gone (declare it before the dialog).
class DialogSettingsRestorer {
 public:
  DialogSettingsRestorer() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.beginGroup(kGroup);
    for (const QString& key : settings.childKeys()) saved_.insert(key, settings.value(key));
  }
  ~DialogSettingsRestorer() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.beginGroup(kGroup);
    for (const QString& key : settings.childKeys())
      if (!saved_.contains(key)) settings.remove(key);
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) settings.setValue(it.key(), it.value());
  }
  DialogSettingsRestorer(const DialogSettingsRestorer&) = delete;
  DialogSettingsRestorer& operator=(const DialogSettingsRestorer&) = delete;

 private:
  static constexpr QLatin1StringView kGroup{"FileDialog"};
  QMap<QString, QVariant> saved_;
};

}  // namespace

void GuiPrompts::MessageBox(const std::u16string& text, Icon icon) {
  QMessageBox box(BoxIcon(icon), kCaption, QString::fromStdU16String(text), QMessageBox::Ok,
                  OwnerWindow());
  box.exec();
}

bool GuiPrompts::AskYesNo(const std::u16string& text) {
  QMessageBox box(QMessageBox::Question, kCaption, QString::fromStdU16String(text),
                  QMessageBox::Yes | QMessageBox::No, OwnerWindow());
  return box.exec() == QMessageBox::Yes;
}

void GuiPrompts::Beep(int freqHz, int ms) { PlayTone(freqHz, ms); }

std::string GuiPrompts::ChooseFile(const FileChoice& choice) {
  KeepNoSettings();
  const DialogSettingsRestorer restorer;
  QFileDialog dialog(OwnerWindow(), QString::fromStdU16String(choice.title),
                     QString::fromStdString(choice.folder));
  // The same dialog on every desktop and under a virtual display; no suffix is added, and
  // replacing an existing file is confirmed.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setDefaultSuffix(QString());
  dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Open takes a typed name that does not exist too: the caller's extension rule may make it
  // one that does ("setup" -> "setup.qvc").
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(QString::fromStdU16String(choice.filterName),
                                                     QString::fromStdU16String(choice.filterPattern)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // File names are UTF-8 throughout (QFile::encodeName would give the ANSI code page on
  // Windows, where Greek or Cyrillic letters become '?').
  return dialog.selectedFiles().first().toStdString();
}
