// The file dialog of SAVE and LOAD as the user meets it: a typed name comes back as typed
// (the extension rule completes it afterwards), and nothing of the dialog is kept in the
// user's settings.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "progress/ui/gui_prompts.h"

namespace {

// Once the dialog is up, types name into its file name box and accepts it.
void AnswerDialogWith(const QString& name, bool* answered) {
  QTimer::singleShot(0, [name, answered] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return;
    edit->setText(name);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    *answered = true;
  });
}

}  // namespace

class FileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The user's settings live in a folder of the test's own.
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
    QDir().mkpath(home_.filePath(QStringLiteral("config")));
    nativeBefore_ = NativeDialogSettings();
  }

  void openReturnsATypedNameThatDoesNotExist_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("load") << false;
    QTest::newRow("save") << true;
  }
  void openReturnsATypedNameThatDoesNotExist() {
    QFETCH(bool, save);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    GuiPrompts prompts;
    Prompts::FileChoice choice;
    choice.save = save;
    choice.title = save ? u"Save Configuration" : u"Load Configuration";
    choice.folder = folder.path().toStdString() + "/";
    choice.filterName = u"Config.";
    choice.filterPattern = u"*.qvc";
    bool answered = false;
    AnswerDialogWith(QStringLiteral("setup"), &answered);
    const std::string chosen = prompts.ChooseFile(choice);
    QVERIFY(answered);
    QCOMPARE(QString::fromStdString(chosen), folder.filePath(QStringLiteral("setup")));
  }

  // Runs after the dialogs above: none of them left a file in the user's settings.
  void dialogKeepsNoHistory() {
    QStringList written;
    QDirIterator it(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) written << it.next();
    QVERIFY2(written.isEmpty(), qPrintable(written.join('\n')));
    // Nor in the system's own store (the registry on Windows, which no folder moves).
    QCOMPARE(NativeDialogSettings(), nativeBefore_);
  }

 private:
  // What Qt's dialogs keep in the native settings of the user, read past any path set.
  static QMap<QString, QVariant> NativeDialogSettings() {
    QMap<QString, QVariant> values;
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject"));
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
  }

  QTemporaryDir home_;
  QMap<QString, QVariant> nativeBefore_;
};

QTEST_MAIN(FileDialogTest)
#include "file_dialog_test.moc"
