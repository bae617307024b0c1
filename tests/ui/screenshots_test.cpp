// The connected tool as the user sees it, for both models, with and without the service
// modes, in English and in French: no text is cut off, no control is cut by the window's
// edge, and nothing overlaps. With ZENTOR_SCREENSHOT_DIR set, each view is also saved as PNG.
// The same checks run at other scales (QT_SCALE_FACTOR) and, with ZENTOR_FONT_STEP=N, with the
// desktop's font N points larger.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QtTest>

#include <memory>

#include "app/ui/zentor_dlg.h"
#include "config/ui/setting_page.h"
#include "progress/ui/info_page.h"
#include "ui_support.h"

using namespace uitest;

namespace {

constexpr int kWaitMs = 15000;
constexpr int kButtonTextMargin = 4;  // pixels the bevel takes on each side

// The pages' controls the user can see: visible, and at least partly inside the window.
QList<QWidget*> VisibleControls(QWidget* window, const QList<QWidget*>& pages) {
  QList<QWidget*> controls;
  for (QWidget* page : pages) {
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible()) continue;
      const QRect onWindow(w->mapTo(window, QPoint(0, 0)), w->size());
      if (onWindow.intersects(window->rect())) controls << w;
    }
  }
  return controls;
}

QRect OnWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Width the control needs to show its whole text, or 0 for controls without text.
int NeededWidth(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->wordWrap()) return 0;
    return label->fontMetrics().horizontalAdvance(label->text());
  }
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    return static_cast<QAbstractButton*>(w)->text().isEmpty() ? 0 : w->sizeHint().width();
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    if (button->text().isEmpty()) return 0;
    const QStringList words = button->text().split(' ');
    int widest = 0;  // buttons may wrap between words
    for (const QString& word : words) widest = std::max(widest, button->fontMetrics().horizontalAdvance(word));
    return widest + 2 * kButtonTextMargin;
  }
  return 0;
}

// Where a control draws, on the window: a label only where its text or picture is (template
// rectangles of labels often reach under their neighbours), any other control everywhere.
QRect InkOnWindow(QWidget* w) {
  auto* label = qobject_cast<QLabel*>(w);
  if (label == nullptr) return OnWindow(w);
  QSize ink = label->pixmap().isNull() ? QSize() : label->pixmap().size();
  if (!label->text().isEmpty())
    ink = QSize(label->fontMetrics().horizontalAdvance(label->text()), label->fontMetrics().height());
  if (ink.isEmpty()) return QRect();
  const QRect inside = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                           ink.boundedTo(label->size()), label->contentsRect());
  return inside.translated(OnWindow(w).topLeft());
}

QString Describe(QWidget* w) {
  QString text;
  if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
  return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
      .arg(w->metaObject()->className(), text)
      .arg(OnWindow(w).x()).arg(OnWindow(w).y()).arg(w->width()).arg(w->height());
}

}  // namespace

class ScreenshotsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const int step = qEnvironmentVariableIntValue("ZENTOR_FONT_STEP");
    if (step == 0) return;
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() + step);
    QApplication::setFont(font);
  }
  void connectedTool_data() {
    QTest::addColumn<int>("modelCode");
    QTest::addColumn<int>("modes");
    QTest::addColumn<QString>("language");
    for (int modelCode : {0, 1}) {
      for (Modes modes : {Modes::None, Modes::Both}) {
        for (const char* language : {"EN", "FR"}) {
          const QString name = QStringLiteral("%1-%2-%3")
                                   .arg(modelCode == 0 ? "QV740XR" : "QV360XR",
                                        modes == Modes::None ? "standard" : "service", language);
          QTest::newRow(qPrintable(name)) << modelCode << int(modes) << QString(language);
        }
      }
    }
  }
  void connectedTool() {
    QFETCH(int, modelCode);
    QFETCH(int, modes);
    QFETCH(QString, language);
    WorkFolder folder(static_cast<Modes>(modes), language.toStdString());
    ScopedPrompts prompts;
    SimPorts ports;
    ports.Add(SimFor(modelCode, modelCode == 0 ? 23 : 3, 12));
    CZentorDlg dlg(uitest::TestWindow());
    dlg.show();
    CSetting& page = dlg.SettingsPage();
    QTRY_VERIFY_WITH_TIMEOUT(page.m_bPageActive && page.Widget()->isVisible(), kWaitMs);

    const QImage shot = dlg.grab().toImage();
    QCOMPARE(shot.size(), dlg.size() * shot.devicePixelRatio());
    if (qEnvironmentVariableIsSet("ZENTOR_SCREENSHOT_DIR")) {
      const QDir dir(qEnvironmentVariable("ZENTOR_SCREENSHOT_DIR"));
      QVERIFY(dir.mkpath("."));
      QVERIFY(shot.save(dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + ".png")));
    }

    const QList<QWidget*> controls =
        VisibleControls(&dlg, {page.Widget(), dlg.InfoPage().Widget()});
    QVERIFY(controls.size() > 10);
    QStringList faults;
    for (QWidget* w : controls) {
      // The page's own edge cuts too: the reduced settings page ends above its lower group.
      if (!OnWindow(w->parentWidget()).intersected(dlg.rect()).contains(OnWindow(w)))
        faults << "cut by the edge of the window or page: " + Describe(w);
      if (NeededWidth(w) > w->width()) faults << "text cut off: " + Describe(w);
    }
    for (int i = 0; i < controls.size(); ++i) {
      for (int j = i + 1; j < controls.size(); ++j) {
        if (InkOnWindow(controls[i]).intersects(InkOnWindow(controls[j])))
          faults << "overlap: " + Describe(controls[i]) + " / " + Describe(controls[j]);
      }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    dlg.close();
    QVERIFY2(prompts.recorder.unexpected.empty(), qPrintable(prompts.recorder.Unexpected()));
  }
};

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
