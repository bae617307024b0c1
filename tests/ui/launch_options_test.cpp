// The desktop tool's command line: --folder makes a folder the working folder the window
// reads (language, service modes, logos, firmware), a folder that does not exist ends the
// program with exit code 2, --home-folder makes ~/Zentor with its sub-folders, and --version
// prints the version the package carries.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/environment.h"
#include "app/ui/launch_options.h"
#include "app/ui/zentor_dlg.h"
#include "config/ui/setting_ids.h"
#include "config/ui/setting_page.h"
#include "ui_support.h"
#include "zentor_version.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// This is the upper bound for waiting on the window's own connection and page display.
constexpr int kWaitMs = 15000;

// ApplyLaunchOptions on the given arguments; restores the current directory afterwards.
struct Launch {
  // "zentor" goes in front as argv[0]. The null entry after the last argument makes argv end as
  // main's does, while argc counts only the real entries. The char pointers point into args, a
  // by-value copy, so they stay valid only during the call.
  explicit Launch(std::vector<std::string> args) {
    const QString before = QDir::currentPath();
    args.insert(args.begin(), "zentor");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // An empty code means the program would go on to open its window. Otherwise it holds the exit
    // code: 2 for a refused folder, 1 for an unwritable history folder.
    code = ApplyLaunchOptions(static_cast<int>(args.size()), argv.data(), out, err, &choices);
    // The directory ApplyLaunchOptions entered is recorded, then the old one is restored, so one
    // test's change does not leak into the next.
    entered = fs::current_path().string();
    QDir::setCurrent(before);
  }
  std::optional<int> code;
  LaunchChoices choices;
  std::ostringstream out, err;
  std::string entered;  // the current directory it left
};

// The built program is looked for in the same directory as this test executable.
QString ZentorBinary() { return QCoreApplication::applicationDirPath() + "/zentor"; }

}  // namespace

class LaunchOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void folderIsWhatTheWindowReads() {
    QTemporaryDir dir;
    // The canonical path resolves symlinks in the temporary path, so it can be compared with
    // fs::current_path, which reports the resolved directory.
    const std::string root = fs::canonical(dir.path().toStdString()).string();
    fs::create_directories(root + "/firmware");
    fs::create_directories(root + "/logos");
    // These files stand for what the asserts below expect the window to read: manufacturer.txt
    // gives ManufacturerMode 1, "FR" in pref.txt gives LanguageIndex 1, and north.dg1 should
    // appear as a logo.
    std::ofstream(root + "/firmware/manufacturer.txt") << "\n";
    std::ofstream(root + "/logos/north.dg1") << "logo";
    std::ofstream(root + "/pref.txt") << "FR\n";

    const Launch launch({"--folder", root});
    QVERIFY2(!launch.code, launch.err.str().c_str());
    QCOMPARE(QString::fromStdString(launch.entered), QString::fromStdString(root));

    // Start-up reads the directory it is in, as the tool's InitInstance does.
    WindowSession& window = TestWindow();
    // The lookup answers only HOME, with root. Returning false for every other name makes them
    // read as unset.
    window.env = SettleEnvironment(launch.entered, [root](const char* name, std::string& value) {
      if (std::string(name) != "HOME") return false;
      value = root;
      return true;
    });
    window.options = OptionsFor(window.env);
    QCOMPARE(window.env.LanguageIndex, 1);
    QCOMPARE(window.env.ManufacturerMode, 1);
    QCOMPARE(QString::fromStdString(window.options.FirmwareFolder),
             QString::fromStdString(root + "/firmware/"));
    QCOMPARE(QString::fromStdString(window.options.LogosFolder),
             QString::fromStdString(root + "/logos/"));

    // Unexpected prompts are recorded and fail the test at its end. One simulated device lets the
    // window connect so the settings page appears.
    ScopedPrompts prompts;
    SimPorts ports;
    ports.Add(SimFor(0, 23, 12));
    CZentorDlg dlg(window);
    dlg.show();
    CSetting& page = dlg.SettingsPage();
    QTRY_VERIFY_WITH_TIMEOUT(page.m_bPageActive && page.Widget()->isVisible(), kWaitMs);
    auto* logos = qobject_cast<QComboBox*>(page.Control(IDC_COMBO_LOGO));
    QVERIFY(logos != nullptr);
    QCOMPARE(logos->findText("north.dg1"), 0);
    // The load button is visible here because manufacturer mode is on.
    QVERIFY(page.Control(IDC_BUTTON_LOAD)->isVisible());
    dlg.close();
    QVERIFY2(prompts.recorder.unexpected.empty(), qPrintable(prompts.recorder.Unexpected()));
  }

  void badFoldersAreRefusedWithExitTwo() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("plain").toStdString();
    std::ofstream(file) << "x";
    struct Case {
      std::vector<std::string> args;
      const char* message;
    };
    // Each case pairs arguments with a piece of the expected error text. The last case gives
    // --folder and --home-folder together.
    const std::vector<Case> cases = {
        {{"--folder", dir.filePath("missing").toStdString()}, "does not exist"},
        {{"--folder", file}, "is not a folder"},
        {{"--folder"}, "needs a folder"},
        {{"--folder", dir.path().toStdString(), "--home-folder"}, "either"},
    };
    for (const Case& c : cases) {
      const Launch launch(c.args);
      // value_or(-1) makes a launch that went on to the window fail the comparison instead of
      // throwing.
      QCOMPARE(launch.code.value_or(-1), 2);
      QVERIFY2(launch.err.str().find(c.message) != std::string::npos, launch.err.str().c_str());
    }
  }

  // HOME points at a temporary folder that already holds a file. The second run follows after a
  // sub-folder was added under firmware, and it must still succeed and leave that sub-folder in
  // place.
  void homeFolderIsMadeWithItsSubFolders() {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    std::ofstream(home.filePath("keep").toStdString()) << "x";
    const Launch first({"--home-folder"});
    fs::create_directories(home.filePath("Zentor/firmware/mine").toStdString());
    const Launch again({"--home-folder"});
    // HOME is restored before any check, because a failing QVERIFY returns from the slot and would
    // leave HOME changed.
    qputenv("HOME", saved);
    QVERIFY2(!first.code, first.err.str().c_str());
    QVERIFY(!again.code);
    const std::string folder = fs::canonical(home.filePath("Zentor").toStdString()).string();
    QCOMPARE(QString::fromStdString(first.entered), QString::fromStdString(folder));
    for (const char* sub : {"firmware", "logos", "config", "firmware/mine"})
      QVERIFY2(fs::is_directory(folder + "/" + sub), sub);
  }

  // --history names the folder the window keeps records in, made at once; one that cannot
  // be written ends the program with exit code 1 before any window.
  void historyFolderIsMadeOrRefused() {
    QTemporaryDir state;
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    // A plain launch must leave historyFolder empty. --history must make <state>/zentor/history/
    // at once.
    const Launch without({});
    const Launch with({"--history"});
    QTemporaryDir fileInTheWay;
    // A file named zentor where the folder should go keeps the history folder from being made.
    std::ofstream(fileInTheWay.filePath("zentor").toStdString()) << "a file, not a folder";
    qputenv("XDG_STATE_HOME", fileInTheWay.path().toUtf8());
    const Launch blocked({"--history"});
    // XDG_STATE_HOME is restored before the checks for the same reason as HOME above.
    qputenv("XDG_STATE_HOME", saved);

    QVERIFY(!without.code);
    QVERIFY(without.choices.historyFolder.empty());
    QVERIFY2(!with.code, with.err.str().c_str());
    QCOMPARE(QString::fromStdString(with.choices.historyFolder),
             state.path() + "/zentor/history/");
    QVERIFY(QFileInfo(state.path() + "/zentor/history").isDir());
    QCOMPARE(blocked.code, std::optional<int>(1));
    QVERIFY(blocked.err.str().find("history folder") != std::string::npos);
    QVERIFY(blocked.choices.historyFolder.empty());
  }

  // The built program itself: the message and code before any window, and the version.
  void programExitsBeforeAnyWindow() {
    // The check is skipped rather than failed when the program was not built next to the tests.
    if (!QFile::exists(ZentorBinary())) QSKIP("zentor is not built beside the tests");
    QProcess missing;
    missing.start(ZentorBinary(), {"--folder", "/nonexistent/zentor-folder"});
    QVERIFY(missing.waitForFinished(10000));
    QCOMPARE(missing.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(missing.readAllStandardError()),
             QStringLiteral("zentor: the working folder /nonexistent/zentor-folder does not exist\n"));

    QProcess version;
    version.start(ZentorBinary(), {"--version"});
    QVERIFY(version.waitForFinished(10000));
    QCOMPARE(version.exitCode(), 0);
    // The version macro is a string literal, so it joins the surrounding literals into a single
    // expected line.
    QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()),
             QStringLiteral("zentor " ZENTOR_VERSION "\n"));
  }
};

QTEST_MAIN(LaunchOptionsTest)
#include "launch_options_test.moc"
