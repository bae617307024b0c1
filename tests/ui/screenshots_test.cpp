// The connected tool as the user sees it, for both models, with and without the service
// modes, in the six languages: no text is cut off (each label's, button's and value box's text
// is measured with its font against the room its control gives it), no control is cut by the
// edge of the page, nothing overlaps, and the window with its frame lies within the available
// area of its screen, scrolling to whatever does not fit. With ZENTOR_SCREENSHOT_DIR set, each
// view is also saved as PNG (and, when the window scrolls, once more scrolled to the end).
// The same checks run at other scales (QT_SCALE_FACTOR) and, with ZENTOR_FONT_STEP=N, with the
// desktop's font N points larger.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QtTest>

#include <memory>

#include "app/ui/screen_fit.h"
#include "app/ui/zentor_dlg.h"
#include "config/ui/setting_page.h"
#include "progress/ui/info_page.h"
#include "ui_support.h"

using namespace uitest;

namespace {

constexpr int kWaitMs = 15000;
constexpr int kButtonTextMargin = 4;  // pixels the bevel takes on each side

// The pages' controls the user can see: visible, and at least partly inside the area the
// window shows or scrolls to (the pages' host).
QList<QWidget*> VisibleControls(QWidget* host, const QList<QWidget*>& pages) {
  QList<QWidget*> controls;
  const QRect reachable(host->mapTo(host->window(), QPoint(0, 0)), host->size());
  for (QWidget* page : pages) {
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible()) continue;
      const QRect onWindow(w->mapTo(host->window(), QPoint(0, 0)), w->size());
      if (onWindow.intersects(reachable)) controls << w;
    }
  }
  return controls;
}

QRect OnWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Pixels a text needs and the room its control gives it; room -1 for a control without text.
struct TextRoom {
  int needed = 0;
  int room = -1;
};

// The room of a line edit's text: the style's contents rectangle, less the text margins and
// the two pixels the edit keeps on each side; the text needs one pixel more for the cursor.
TextRoom LineEditRoom(QLineEdit* edit) {
  if (edit->text().isEmpty()) return {};
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->contentsRect();
  option.lineWidth = edit->hasFrame()
                         ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                         : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const QRect contents = edit->style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                             .marginsRemoved(edit->textMargins());
  return {edit->fontMetrics().horizontalAdvance(edit->displayText()) + 1, contents.width() - 4};
}

// The room of a drop-down list's shown entry: its edit field, less a pixel on each side.
TextRoom ListRoom(QComboBox* box) {
  if (box->isEditable() && box->lineEdit() != nullptr) return LineEditRoom(box->lineEdit());
  if (box->currentText().isEmpty()) return {};
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = false;
  option.frame = box->hasFrame();
  option.currentText = box->currentText();
  option.subControls = QStyle::SC_All;
  const QRect field =
      box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  return {box->fontMetrics().horizontalAdvance(box->currentText()), field.width() - 2};
}

TextRoom TextRoomOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->wordWrap()) return {};
    return {label->fontMetrics().horizontalAdvance(label->text()),
            label->contentsRect().width() - 2 * label->margin()};
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return LineEditRoom(edit);
  if (auto* box = qobject_cast<QComboBox*>(w)) return ListRoom(box);
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    if (static_cast<QAbstractButton*>(w)->text().isEmpty()) return {};
    return {w->sizeHint().width(), w->width()};
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    if (button->text().isEmpty()) return {};
    const QStringList words = button->text().split(' ');
    int widest = 0;  // buttons may wrap between words
    for (const QString& word : words) widest = std::max(widest, button->fontMetrics().horizontalAdvance(word));
    return {widest, button->width() - 2 * kButtonTextMargin};
  }
  return {};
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
  if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->displayText();
  if (auto* box = qobject_cast<QComboBox*>(w)) text = box->currentText();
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
        for (const char* language : {"EN", "FR", "IT", "DE", "PO", "ES"}) {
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

    // The window, frame included, lies within the screen's available area; what it cannot
    // show it scrolls to.
    const QRect available = dlg.screen()->availableGeometry();
    QVERIFY2(available.contains(dlg.frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 outside the screen's %5x%6")
                            .arg(dlg.frameGeometry().x()).arg(dlg.frameGeometry().y())
                            .arg(dlg.frameGeometry().width()).arg(dlg.frameGeometry().height())
                            .arg(available.width()).arg(available.height())));
    const QString screenSize = qEnvironmentVariable("ZENTOR_SCREEN_SIZE");
    if (!screenSize.isEmpty()) {
      const QSize pixels = dlg.screen()->geometry().size() * dlg.screen()->devicePixelRatio();
      QCOMPARE(QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height()), screenSize);
    }
    QScrollArea* area = PageScrollArea(&dlg);
    QWidget* host = PageHost(&dlg);
    QVERIFY(area != nullptr);
    // The scroll area follows the window's last size once its layout has run.
    QTRY_VERIFY(area->viewport()->width() + area->horizontalScrollBar()->maximum() >= host->width());
    QTRY_VERIFY(area->viewport()->height() + area->verticalScrollBar()->maximum() >= host->height());

    QList<QImage> shots{dlg.grab().toImage()};
    QCOMPARE(shots[0].size(), dlg.size() * shots[0].devicePixelRatio());
    const bool scrolls =
        area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0;
    // Only a screen too small for the pages (a title bar's room left over) makes it scroll.
    constexpr int kTitleBarRoom = 64;
    const bool pagesFit = host->width() <= available.width() &&
                          host->height() + kTitleBarRoom <= available.height();
    QVERIFY2(!(pagesFit && scrolls), "scrolls on a screen that holds the pages");
    if (scrolls) {
      area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      shots << dlg.grab().toImage();
    }
    if (qEnvironmentVariableIsSet("ZENTOR_SCREENSHOT_DIR")) {
      const QDir dir(qEnvironmentVariable("ZENTOR_SCREENSHOT_DIR"));
      QVERIFY(dir.mkpath("."));
      const QString tag = QString::fromUtf8(QTest::currentDataTag());
      QVERIFY(shots[0].save(dir.filePath(tag + ".png")));
      if (scrolls) QVERIFY(shots[1].save(dir.filePath(tag + "-scrolled.png")));
    }

    const QList<QWidget*> controls =
        VisibleControls(host, {page.Widget(), dlg.InfoPage().Widget()});
    QVERIFY(controls.size() > 10);
    QStringList faults;
    for (QWidget* w : controls) {
      // The page's own edge cuts too: the reduced settings page ends above its lower group.
      if (!OnWindow(w->parentWidget()).intersected(OnWindow(host)).contains(OnWindow(w)))
        faults << "cut by the edge of the window or page: " + Describe(w);
      const TextRoom text = TextRoomOf(w);
      if (text.room >= 0 && text.needed > text.room) {
        faults << QStringLiteral("text cut off (%1 px for %2): ").arg(text.needed).arg(text.room) +
                      Describe(w);
      }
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
