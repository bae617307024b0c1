// The window's working folder at start-up: the current directory, and when that cannot be
// determined (deleted), a message and no folder at all rather than the root of the disk.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <filesystem>
#include <sstream>

#include "app/ui/zentor_app.h"
#include "ui_support.h"

using namespace uitest;
namespace fs = std::filesystem;

class WorkingFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void currentDirectoryIsTheWorkingFolder() {
    ScopedPrompts prompts;
    std::ostringstream err;
    const std::optional<std::string> folder = StartingWorkingFolder(err);
    QVERIFY(folder);
    QCOMPARE(QString::fromStdString(*folder), QString::fromStdString(fs::current_path().string()));
    QVERIFY(err.str().empty());
    QVERIFY(prompts.recorder.messages.empty());
  }

  void deletedCurrentDirectoryIsSaidAndGivesNoFolder() {
    const fs::path before = fs::current_path();
    QTemporaryDir dir;
    const fs::path gone = fs::path(dir.path().toStdString()) / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    std::error_code removed;
    fs::remove(gone, removed);
    if (removed) {  // Windows refuses to remove a folder that a process has as its current one
      fs::current_path(before);
      QSKIP("this system does not remove the current directory, so it cannot be lost");
    }

    ScopedPrompts prompts;
    prompts.recorder.ExpectMessage(u"The working folder cannot be determined");
    std::ostringstream err;
    const std::optional<std::string> folder = StartingWorkingFolder(err);
    fs::current_path(before);

    QVERIFY(!folder);
    QVERIFY2(prompts.recorder.Unexpected().isEmpty(), qPrintable(prompts.recorder.Unexpected()));
    QVERIFY(prompts.recorder.AllExpectedShown());
    QVERIFY2(err.str().starts_with("zentor: The working folder cannot be determined"),
             err.str().c_str());
    QCOMPARE(kExitNoWorkingFolder, 2);
  }

  // The built program started in a deleted folder says so before any window. Its message
  // box then waits for a click that never comes on the offscreen platform, so the test ends
  // it once the message is out.
  void programInADeletedFolderSaysSoFirst() {
    const QString binary = QCoreApplication::applicationDirPath() + "/zentor";
    if (!QFile::exists(binary)) QSKIP("zentor is not built beside the tests");
    QTemporaryDir dir;
    const QString gone = dir.filePath("gone");
    QVERIFY(QDir().mkdir(gone));
    QProcess program;
    program.start("/bin/sh", {"-c", "d=$1; cd \"$d\" && rmdir \"$d\" && exec \"$0\"", binary, gone});
    const QByteArray said = "zentor: The working folder cannot be determined";
    QByteArray err;
    QDeadlineTimer deadline(15000);
    while (!err.contains(said) && !deadline.hasExpired() &&
           program.state() != QProcess::NotRunning) {
      program.waitForReadyRead(200);
      err += program.readAllStandardError();
    }
    program.kill();
    program.waitForFinished(5000);
    QVERIFY2(err.contains(said), err.constData());
    QVERIFY(!QDir(gone).exists());
  }
};

QTEST_MAIN(WorkingFolderTest)
#include "working_folder_test.moc"
