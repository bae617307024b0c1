// The progress page on its own: set-up by service mode, the bar's range rule, the traffic
// lamps, the self-clearing message line, and what happens when its window goes away.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "progress/ui/info_page.h"
#include "res/main_templates.h"
#include "res/pictures.h"
#include "ui_support.h"

using namespace uitest;

namespace {

// QCOMPARE cannot compare pixmaps directly, so each lamp state's pixmap is turned into a QImage
// and compared pixel by pixel with what a label shows.
QImage LampImage(Lamp lamp) { return LampPixmap(lamp).toImage(); }

}  // namespace

// QtTest makes one instance, so info_ lives through every test function. init gives each test
// fresh widgets, a fresh parent and a fresh work folder.
class InfoPageTest : public QObject {
  Q_OBJECT

 private:
  // The steps run in a set order: the work folder for the given modes, a new parent, attaching to
  // the shared test window, creating the widgets on the parent, then setting up the progress page.
  // Calling Build again, as setUpFollowsAdvancedMode does, replaces folder_ and parent_. The old
  // parent and its widgets are destroyed when parent_ is reassigned.
  void Build(Modes modes) {
    folder_ = std::make_unique<WorkFolder>(modes);
    parent_ = std::make_unique<QWidget>();
    info_.Attach(uitest::TestWindow());
    info_.Create(parent_.get());
    info_.InitProgressPage();
    parent_->show();
  }

  // The static_casts assume the control behind each id has that widget type. Nothing checks this.
  QProgressBar* Bar() { return static_cast<QProgressBar*>(info_.Control(IDC_INFO_PROGRESS)); }
  QLabel* LabelOf(int id) { return static_cast<QLabel*>(info_.Control(id)); }
  QImage Picture(int lampId) { return LabelOf(lampId)->pixmap().toImage(); }

  CInfo info_;
  std::unique_ptr<WorkFolder> folder_;
  std::unique_ptr<QWidget> parent_;

 private slots:
  void init() { Build(Modes::None); }
  // The parent goes first, so the page's widgets are destroyed before the work folder they were
  // built from is removed.
  void cleanup() {
    parent_.reset();
    folder_.reset();
  }

  void setUpFollowsAdvancedMode_data() {
    QTest::addColumn<int>("modes");
    QTest::addColumn<bool>("button");
    QTest::newRow("no service mode") << int(Modes::None) << false;
    QTest::newRow("manufacturer only") << int(Modes::Manufacturer) << false;
    QTest::newRow("advanced") << int(Modes::Advanced) << true;
    QTest::newRow("both") << int(Modes::Both) << true;
  }
  // The modes travel through the table as int and are cast back. Only rows that include Advanced
  // show the log button in place of the application icon.
  void setUpFollowsAdvancedMode() {
    QFETCH(int, modes);
    QFETCH(bool, button);
    Build(static_cast<Modes>(modes));
    QWidget* page = info_.Widget();
    QVERIFY(page->isHidden());  // created hidden; the main window or a message shows it
    QCOMPARE(info_.Control(IDC_INFO_LOG_BUTTON)->isVisibleTo(page), button);
    QCOMPARE(info_.Control(IDC_INFO_APP_ICON)->isVisibleTo(page), !button);
    // The log button starts disabled. main_window_test sees it enabled once a device is connected.
    QVERIFY(!info_.Control(IDC_INFO_LOG_BUTTON)->isEnabled());
    QVERIFY(!static_cast<QPushButton*>(info_.Control(IDC_INFO_LOG_BUTTON))->icon().isNull());
    QCOMPARE(LabelOf(IDC_INFO_APP_ICON)->pixmap().size(), QSize(32, 32));
    QCOMPARE(Picture(IDC_INFO_LAMP_GREEN), LampImage(Lamp::Off));
    QCOMPARE(Picture(IDC_INFO_LAMP_RED), LampImage(Lamp::Off));
    QCOMPARE(LabelOf(IDC_INFO_MESSAGE)->palette().color(QPalette::WindowText), QColor(96, 96, 96));
    // After InitProgressPage, Progress() hands out this page as the progress sink.
    // windowGoneStopsReports checks that this ends when the parent goes.
    QCOMPARE(&Progress(), static_cast<ProgressOps*>(&info_));
  }

  // setMaximum(70) is applied behind SetProgress's back. If the same range were set again, the
  // maximum would return to 100, so the 70 proves it was left alone.
  void barRangeSetOnlyWhenItChanges() {
    info_.SetProgress(100, 5);
    QVERIFY(!Bar()->isHidden());
    QCOMPARE(Bar()->maximum(), 100);
    QCOMPARE(Bar()->value(), 5);

    // Same range again: only the position moves (a range set anew would undo this).
    Bar()->setMaximum(70);
    info_.SetProgress(100, 6);
    QCOMPARE(Bar()->maximum(), 70);
    QCOMPARE(Bar()->value(), 6);

    // 0 hides; the next range is set even though it equals the one before hiding.
    info_.SetProgress(0, 9);
    QVERIFY(Bar()->isHidden());
    // The stored range drops to 0 on hiding. A later range of 100 therefore counts as a change and
    // is applied.
    QCOMPARE(info_.m_nRange, std::int64_t{0});
    info_.SetProgress(100, 1);
    QVERIFY(!Bar()->isHidden());
    QCOMPARE(Bar()->maximum(), 100);
    QCOMPARE(Bar()->value(), 1);

    // A negative range is no range: hidden, never Qt's busy animation.
    info_.SetProgress(-1, 0);
    QVERIFY(Bar()->isHidden());
    QCOMPARE(info_.m_nRange, std::int64_t{0});
  }

  // 6,000,000,000 is beyond int's maximum of 2,147,483,647, so range and position must be scaled
  // into the bar's int range. Half the range gives half the maximum, and the full range gives the
  // maximum.
  void barScalesRangesBeyondInt() {
    const std::int64_t range = 6'000'000'000;
    info_.SetProgress(range, range / 2);
    QVERIFY(Bar()->maximum() > 0);
    QCOMPARE(Bar()->value(), Bar()->maximum() / 2);
    info_.SetProgress(range, range);
    QCOMPARE(Bar()->value(), Bar()->maximum());
  }

  // The link's activity hook lights the lamps; each goes out on its own timer.
  void lampsFlashAndGoOut_data() {
    QTest::addColumn<int>("writing");
    QTest::newRow("reading exchange") << 0;
    QTest::newRow("writing exchange") << 1;
  }
  // A writing value of 0 lights only green, and 1 lights green and red. QTRY_COMPARE then waits
  // for each lamp's timer to turn it off.
  void lampsFlashAndGoOut() {
    QFETCH(int, writing);
    QVERIFY(uitest::TestWindow().session.Link().GetActivityHook());
    uitest::TestWindow().session.Link().GetActivityHook()(writing);
    QCOMPARE(Picture(IDC_INFO_LAMP_GREEN), LampImage(Lamp::Green));
    QCOMPARE(Picture(IDC_INFO_LAMP_RED), LampImage(writing ? Lamp::Red : Lamp::Off));
    QTRY_COMPARE(Picture(IDC_INFO_LAMP_GREEN), LampImage(Lamp::Off));
    QTRY_COMPARE(Picture(IDC_INFO_LAMP_RED), LampImage(Lamp::Off));
  }

  // The page starts hidden and a message makes it visible. QTRY_VERIFY waits for the label to
  // clear itself, and the stored m_strMessage must be empty as well.
  void messageShowsPageAndClearsItself() {
    QVERIFY(info_.Widget()->isHidden());
    info_.ShowProgressMessage(u"Saved", 50, false);
    QVERIFY(info_.Widget()->isVisible());
    QCOMPARE(LabelOf(IDC_INFO_MESSAGE)->text(), QStringLiteral("Saved"));
    QTRY_VERIFY(LabelOf(IDC_INFO_MESSAGE)->text().isEmpty());
    QVERIFY(info_.m_strMessage.empty());
  }

  // Reports that arrive after the window is gone must not reach freed widgets.
  void windowGoneStopsReports() {
    parent_.reset();
    QVERIFY(&Progress() != static_cast<ProgressOps*>(&info_));
    QVERIFY(!uitest::TestWindow().session.Link().GetActivityHook());
    info_.ShowProgressMessage(u"late", 10, false);
    info_.SetProgress(10, 1);
    info_.FlashActivityLamps(1);
    info_.KeepResponsive();
  }

  void lampPictures_data() {
    QTest::addColumn<int>("lamp");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");
    const QColor frame(192, 192, 192);
    // The pictures are 8 by 8 with a grey (192,192,192) frame on the outer pixels and a white
    // inside. Green fills the centre square from (2,2) to (5,5). Red is checked at (3,4).
    QTest::newRow("off: frame corner") << int(Lamp::Off) << QPoint(0, 0) << frame;
    QTest::newRow("off: frame far corner") << int(Lamp::Off) << QPoint(7, 7) << frame;
    QTest::newRow("off: inside") << int(Lamp::Off) << QPoint(1, 1) << QColor(Qt::white);
    QTest::newRow("off: centre") << int(Lamp::Off) << QPoint(4, 4) << QColor(Qt::white);
    QTest::newRow("green: centre") << int(Lamp::Green) << QPoint(2, 2) << QColor(0, 255, 0);
    QTest::newRow("green: centre end") << int(Lamp::Green) << QPoint(5, 5) << QColor(0, 255, 0);
    QTest::newRow("green: around centre") << int(Lamp::Green) << QPoint(1, 6) << QColor(Qt::white);
    QTest::newRow("red: centre") << int(Lamp::Red) << QPoint(3, 4) << QColor(255, 0, 0);
    QTest::newRow("red: frame") << int(Lamp::Red) << QPoint(0, 5) << frame;
  }
  void lampPictures() {
    QFETCH(int, lamp);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);
    const QImage image = LampImage(static_cast<Lamp>(lamp));
    QCOMPARE(image.size(), QSize(8, 8));
    QCOMPARE(image.pixelColor(pixel), colour);
  }
};

QTEST_MAIN(InfoPageTest)
#include "info_page_test.moc"
