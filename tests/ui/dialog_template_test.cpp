// Templates turned into widgets: the kind of each control, its place in pixels, hidden
// controls, the id map, sorted lists, and texts longer than their controls.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "res/dialog_template.h"
#include "res/text_fit.h"

namespace {

// One control of each kind, at distinct rectangles.
const ControlSpec kEveryKind[] = {
    // id   kind                     text       x    y    w   h   hidden
    {10, CtlKind::Label,          u"Left :",  4,   4,   40, 8,  false},
    {11, CtlKind::LabelRight,     u"Right :", 50,  4,   40, 8,  false},
    {12, CtlKind::Edit,           u"text",    4,   16,  60, 12, false},
    {13, CtlKind::List,           u"",        70,  16,  50, 80, false},
    {14, CtlKind::ListSorted,     u"",        130, 16,  50, 80, true},
    {15, CtlKind::Combo,          u"",        190, 16,  50, 80, false},
    {16, CtlKind::CheckBox,       u"Check",   4,   32,  50, 10, false},
    {17, CtlKind::Radio,          u"Radio",   60,  32,  50, 10, false},
    {18, CtlKind::PushButton,     u"Push",    120, 32,  50, 14, false},
    {19, CtlKind::PushMultiline,  u"Two words", 180, 32, 30, 24, false},
    {20, CtlKind::TrackBar,       u"",        4,   60,  80, 15, false},
    {21, CtlKind::Bitmap,         u"",        90,  60,  5,  5,  false},
    {22, CtlKind::HLine,          u"",        4,   80,  200, 1, false},
    {23, CtlKind::Frame,          u"",        0,   0,   240, 50, false},
    {24, CtlKind::ProgressBar,    u"",        4,   90,  200, 11, false},
    {25, CtlKind::IconButton,     u"",        210, 90,  25, 23, false},
    {26, CtlKind::Icon,           u"",        210, 60,  20, 20, false},
    {0,  CtlKind::Label,          u"no id",   4,   110, 40, 8,  false},
};
const DialogTemplate kTemplate = {1, 250, 130, kEveryKind, static_cast<int>(std::size(kEveryKind))};

// Controls close together on a narrow page: label 1 has label 2 on its right, the
// right-aligned label 3 has label 2 on its left, the check box has only the page's edge on
// its right (the size frame takes no room), and the edit sits between the check box and
// label 6.
const ControlSpec kTight[] = {
    {1, CtlKind::Label,      u"", 4,   4,  30, 8,  false},
    {2, CtlKind::Label,      u"", 40,  4,  30, 8,  false},
    {3, CtlKind::LabelRight, u"", 100, 4,  30, 8,  false},
    {4, CtlKind::CheckBox,   u"", 140, 20, 20, 10, false},
    {5, CtlKind::Edit,       u"", 60,  20, 30, 12, false},
    {6, CtlKind::Label,      u"", 100, 20, 20, 8,  false},
    {7, CtlKind::Frame,      u"", 0,   0,  180, 40, false},
};
const DialogTemplate kTightTemplate = {2, 180, 40, kTight, static_cast<int>(std::size(kTight))};

// A text of 'i's as wide as pixels, or a few pixels wider, in font.
QString TextOfWidth(const QFont& font, int pixels) {
  const QFontMetrics metrics(font);
  QString text = QStringLiteral("i");
  while (metrics.horizontalAdvance(text) < pixels) text += QLatin1Char('i');
  return text;
}

void SetText(QWidget* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(text);
}

int TextWidth(QWidget* control) {
  const QFontMetrics metrics = control->fontMetrics();
  if (auto* label = qobject_cast<QLabel*>(control)) return metrics.horizontalAdvance(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->sizeHint().width();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return metrics.horizontalAdvance(edit->text());
  return 0;
}

bool IsList(CtlKind kind) {
  return kind == CtlKind::List || kind == CtlKind::ListSorted || kind == CtlKind::Combo;
}

}  // namespace

class DialogTemplateTest : public QObject {
  Q_OBJECT

 private slots:
  void baseUnitsComeFromTheTemplateFont() {
    const QSize base = DialogBaseUnits();
    // An 8-point sans: a few pixels per quarter character, a line of about 13 pixels.
    QVERIFY(base.width() >= 5 && base.width() <= 9);
    QVERIFY(base.height() >= 10 && base.height() <= 17);
    QCOMPARE(DluToPixels(4, 8, 4, 8), QRect(base.width(), base.height(), base.width(), base.height()));
    QCOMPARE(DluToPixels(400, 800), QSize(100 * base.width(), 100 * base.height()));
    QCOMPARE(TemplateFont().pointSize(), 8);
    // Controls that touch in dialog units touch in pixels, whatever the rounding.
    for (int x = 1; x < 12; ++x) {
      QCOMPARE(DluToPixels(x, x, 349, 11).right() + 1, DluToPixels(x + 349, 0, 5, 5).left());
      QCOMPARE(DluToPixels(x, x, 349, 11).bottom() + 1, DluToPixels(0, x + 11, 5, 5).top());
    }
  }

  void everyKindBecomesItsWidget() {
    QWidget page;
    QHash<int, QWidget*> ids;
    BuildDialog(&page, kTemplate, ids);
    QCOMPARE(page.size(), DluToPixels(250, 130));
    QCOMPARE(ids.size(), 17);  // every control with an id, and only those

    const char* classes[] = {"QLabel", "QLabel", "QLineEdit", "QComboBox", "QComboBox",
                             "QComboBox", "QCheckBox", "QRadioButton", "QPushButton",
                             "QPushButton", "QSlider", "QLabel", "QFrame", "QWidget",
                             "QProgressBar", "QPushButton", "QLabel"};
    for (int i = 0; i < 17; ++i) {
      const ControlSpec& row = kEveryKind[i];
      QWidget* control = ids.value(row.id);
      QVERIFY2(control && control->inherits(classes[i]), qPrintable(QString::number(row.id)));
      QCOMPARE(control->parentWidget(), &page);
      const QRect rect = DluToPixels(row.x, row.y, row.w, row.h);
      if (IsList(row.kind)) {
        // The open list's height is not the closed box's.
        QCOMPARE(control->pos(), rect.topLeft());
        QCOMPARE(control->width(), rect.width());
        QVERIFY(control->height() < rect.height());
      } else {
        QCOMPARE(control->geometry(), rect);
      }
    }

    QCOMPARE(static_cast<QLabel*>(ids[10])->text(), QStringLiteral("Left :"));
    QVERIFY(static_cast<QLabel*>(ids[11])->alignment() & Qt::AlignRight);
    QCOMPARE(static_cast<QLineEdit*>(ids[12])->text(), QStringLiteral("text"));
    QVERIFY(!static_cast<QComboBox*>(ids[13])->isEditable());
    auto* combo = static_cast<QComboBox*>(ids[15]);
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    for (int id : {18, 19, 25}) QVERIFY(!static_cast<QPushButton*>(ids[id])->autoDefault());
    QCOMPARE(static_cast<QPushButton*>(ids[19])->text(), QStringLiteral("Two words"));
    QCOMPARE(static_cast<QSlider*>(ids[20])->orientation(), Qt::Horizontal);
    QCOMPARE(static_cast<QSlider*>(ids[20])->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(static_cast<QFrame*>(ids[22])->frameShape(), QFrame::HLine);
    QVERIFY(!static_cast<QProgressBar*>(ids[24])->isTextVisible());
  }

  // Hidden controls wait for the page; the size frame never shows and never takes clicks.
  void hiddenControlsAndTheSizeFrame() {
    QWidget page;
    QHash<int, QWidget*> ids;
    BuildDialog(&page, kTemplate, ids);
    page.show();
    QVERIFY(ids[14]->isHidden());
    QVERIFY(ids[23]->isHidden());
    QVERIFY(ids[23]->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(ids[12]->isVisible());
    QCOMPARE(page.childAt(DluToPixels(6, 18, 0, 0).topLeft()), ids[12]);
  }

  // A text wider than its control takes the free room on its side, stopping short of the
  // neighbour and the page's edge, and then a smaller font; a value box never changes font.
  void longTextsTakeTheRoomBesideThem_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("widthFactor");  // the text's width, in widths of the control
    QTest::addColumn<bool>("grows");
    QTest::addColumn<bool>("shrinks");
    QTest::newRow("label that fits") << 1 << 0.8 << false << false;
    QTest::newRow("label a little long") << 1 << 1.05 << true << false;
    QTest::newRow("label far too long") << 1 << 1.8 << true << true;
    QTest::newRow("right-aligned label far too long") << 3 << 2.5 << true << true;
    QTest::newRow("check box far too long") << 4 << 2.5 << true << true;
    QTest::newRow("value a little long") << 5 << 1.05 << true << false;
    QTest::newRow("value far too long") << 5 << 4.0 << true << false;
  }
  void longTextsTakeTheRoomBesideThem() {
    QFETCH(int, id);
    QFETCH(double, widthFactor);
    QFETCH(bool, grows);
    QFETCH(bool, shrinks);
    QWidget page;
    QHash<int, QWidget*> ids;
    BuildDialog(&page, kTightTemplate, ids);
    QWidget* control = ids[id];
    const QRect templateRect = control->geometry();
    const QFont templateFont = control->font();
    SetText(control, TextOfWidth(templateFont, int(templateRect.width() * widthFactor)));
    FitControlText(control);

    QCOMPARE(control->geometry() != templateRect, grows);
    QCOMPARE(control->font().pointSizeF() < templateFont.pointSizeF(), shrinks);
    QVERIFY(control->font().pointSizeF() >= kSmallestTextPoints);
    QVERIFY(page.rect().contains(control->geometry()));
    for (QWidget* other : ids) {
      if (other != control && other != ids[7])
        QVERIFY2(!other->geometry().intersects(control->geometry()),
                 qPrintable(QString::number(ids.key(other))));
    }
    const bool rightAligned = kTight[id - 1].kind == CtlKind::LabelRight;
    if (rightAligned) QCOMPARE(control->geometry().right(), templateRect.right());
    if (!qobject_cast<QLineEdit*>(control)) {
      if (!rightAligned) QCOMPARE(control->x(), templateRect.x());
      QVERIFY2(TextWidth(control) <= control->width() || control->font().pointSizeF() <= kSmallestTextPoints,
               qPrintable(QStringLiteral("%1 px in %2").arg(TextWidth(control)).arg(control->width())));
    }

    // A shorter text gets the template's rectangle and font back.
    SetText(control, QStringLiteral("n"));
    FitControlText(control);
    QCOMPARE(control->geometry(), templateRect);
    QCOMPARE(control->font(), templateFont);
  }

  // Texts set after the build are fitted when the page shows, values as they change.
  void thePageFitsWhenShownAndValuesAsTheyChange() {
    QWidget page;
    QHash<int, QWidget*> ids;
    BuildDialog(&page, kTightTemplate, ids);
    const QRect labelRect = ids[1]->geometry();
    SetText(ids[1], TextOfWidth(ids[1]->font(), labelRect.width() + 4));
    QCOMPARE(ids[1]->geometry(), labelRect);  // not before the page shows
    page.show();
    QVERIFY(ids[1]->width() > labelRect.width());

    const QRect editRect = ids[5]->geometry();
    SetText(ids[5], TextOfWidth(ids[5]->font(), editRect.width() + 4));
    QVERIFY(ids[5]->width() > editRect.width());
    SetText(ids[5], QStringLiteral("1"));
    QCOMPARE(ids[5]->geometry(), editRect);
  }

  void listsKeepTheirOrder_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<int>>("indexes");
    const QStringList added{"logo2.dg1", "Alpha.dg1", "beta.dg1", "alpha.dg1", "logo10.dg1"};
    QTest::newRow("plain list appends") << int(CtlKind::List) << added << added << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("sorted list, case-insensitive")
        << int(CtlKind::ListSorted) << added
        << QStringList{"Alpha.dg1", "alpha.dg1", "beta.dg1", "logo10.dg1", "logo2.dg1"}
        << QList<int>{0, 0, 1, 1, 3};
    QTest::newRow("combo sorts too")
        << int(CtlKind::Combo) << QStringList{"b", "C", "a"} << QStringList{"a", "b", "C"}
        << QList<int>{0, 1, 0};
  }
  void listsKeepTheirOrder() {
    QFETCH(int, kind);
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, indexes);
    const ControlSpec one[] = {{5, static_cast<CtlKind>(kind), u"", 0, 0, 50, 60, false}};
    QWidget page;
    QHash<int, QWidget*> ids;
    BuildDialog(&page, DialogTemplate{2, 60, 60, one, 1}, ids);
    auto* box = static_cast<QComboBox*>(ids[5]);
    QList<int> got;
    for (const QString& text : added) got << AddListItem(box, text);
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    QCOMPARE(texts, shown);
    QCOMPARE(got, indexes);
  }
};

QTEST_MAIN(DialogTemplateTest)
#include "dialog_template_test.moc"
