// The window's size and place on a screen too small for its pages: cut to the available
// area with room for the scroll bar the cut brings, moved back onto the area, and the pages
// still reachable by scrolling.
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "app/ui/screen_fit.h"

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void windowSize_data() {
    QTest::addColumn<QSize>("content");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("expected");
    // Frame 10 x 30, scroll bar 15 pixels: the room is the available area less 10 x 30.
    QTest::newRow("fits") << QSize(700, 560) << QSize(960, 540 + 60) << QSize(700, 560);
    QTest::newRow("fits exactly") << QSize(950, 510) << QSize(960, 540) << QSize(950, 510);
    QTest::newRow("too tall: cut, wider by the bar")
        << QSize(707, 564) << QSize(960, 540) << QSize(722, 510);
    QTest::newRow("too wide: cut, taller by the bar")
        << QSize(1000, 400) << QSize(960, 540) << QSize(950, 415);
    QTest::newRow("too tall, and the bar makes it too wide")
        << QSize(940, 600) << QSize(960, 540) << QSize(950, 510);
    QTest::newRow("too wide, and the bar makes it too tall")
        << QSize(1000, 500) << QSize(960, 540) << QSize(950, 510);
    QTest::newRow("both") << QSize(2000, 2000) << QSize(960, 540) << QSize(950, 510);
  }
  void windowSize() {
    QFETCH(QSize, content);
    QFETCH(QSize, available);
    QFETCH(QSize, expected);
    QCOMPARE(FittedWindowSize(content, available, QSize(10, 30), 15), expected);
  }

  void framePosition_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("expected");
    // Available: 0,0 960 x 540.
    QTest::newRow("inside stays") << QRect(100, 20, 700, 500) << QPoint(100, 20);
    QTest::newRow("past the bottom goes up") << QRect(150, 20, 722, 540) << QPoint(150, 0);
    QTest::newRow("past the right goes left") << QRect(400, 10, 700, 400) << QPoint(260, 10);
    QTest::newRow("larger than the area: its top-left corner")
        << QRect(50, 50, 1000, 600) << QPoint(0, 0);
  }
  void framePosition() {
    QFETCH(QRect, frame);
    QFETCH(QPoint, expected);
    QCOMPARE(FittedFramePosition(frame, QRect(0, 0, 960, 540)), expected);
  }

  // Pages twice the screen's size: the window stays within the screen and the scroll bars
  // reach every part of the pages.
  void pagesLargerThanTheScreen() {
    QWidget window;
    const QRect available = window.screen()->availableGeometry();
    window.resize(available.width() * 2, 100);
    QWidget* host = PageHost(&window);
    QCOMPARE(host->width(), available.width() * 2);
    auto* page = new QWidget(host);
    page->setGeometry(0, 0, host->width(), available.height() * 2);
    FitPagesToScreen(&window, available.height() * 2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FitPagesToScreen(&window, available.height() * 2);
    QVERIFY(window.width() <= available.width());
    QVERIFY(window.height() <= available.height());
    QScrollArea* area = PageScrollArea(&window);
    QVERIFY(area != nullptr);
    QCOMPARE(area->viewport()->width() + area->horizontalScrollBar()->maximum(), host->width());
    QCOMPARE(area->viewport()->height() + area->verticalScrollBar()->maximum(), host->height());
    QVERIFY(available.contains(window.frameGeometry()));
  }
};

QTEST_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
