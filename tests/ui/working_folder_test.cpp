// The window's working folder at start-up: the current directory, and when that cannot be
// determined (deleted), a message and no folder at all rather than the root of the disk.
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
    fs::remove(gone);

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
};

QTEST_MAIN(WorkingFolderTest)
#include "working_folder_test.moc"
