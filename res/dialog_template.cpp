// Turns dialog template tables into Qt widgets placed by dialog units.
#include "res/dialog_template.h"

#include "res/text_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

constexpr int kTemplatePointSize = 8;
constexpr int kPlainButtonMargin = 3;  // pixels between the bevel and a wrapped text

// A push button whose text wraps onto several lines inside the bevel. text() and setText()
// behave as on any QPushButton; only the painting differs.
class WrappingPushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    const QRect textRect = rect().adjusted(kPlainButtonMargin, kPlainButtonMargin,
                                           -kPlainButtonMargin, -kPlainButtonMargin);
    style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextWordWrap, palette(),
                          isEnabled(), label, QPalette::ButtonText);
  }
};

// Rounds a * b / c to the nearest integer, halves away from zero, as dialog unit conversion does.
int MulDivRound(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QLabel* MakeLabel(QWidget* page, const QString& text, Qt::Alignment align) {
  auto* label = new QLabel(text, page);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(align | Qt::AlignTop);
  return label;
}

QComboBox* MakeList(QWidget* page, bool editable, bool sorted) {
  auto* box = new QComboBox(page);
  box->setEditable(editable);
  if (editable) box->setInsertPolicy(QComboBox::NoInsert);
  box->setProperty(kSortedListProperty, sorted);
  return box;
}

QPushButton* MakeButton(QPushButton* button, const QString& text) {
  button->setText(text);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QWidget* MakeControl(QWidget* page, const ControlSpec& row) {
  const QString text = row.text ? QString::fromUtf16(row.text) : QString();
  switch (row.kind) {
    case CtlKind::Label:
      return MakeLabel(page, text, Qt::AlignLeft);
    case CtlKind::LabelRight:
      return MakeLabel(page, text, Qt::AlignRight);
    case CtlKind::Edit:
      return new QLineEdit(text, page);
    case CtlKind::List:
      return MakeList(page, false, false);
    case CtlKind::ListSorted:
      return MakeList(page, false, true);
    case CtlKind::Combo:
      return MakeList(page, true, true);
    case CtlKind::CheckBox:
      return new QCheckBox(text, page);
    case CtlKind::Radio:
      return new QRadioButton(text, page);
    case CtlKind::PushButton:
      return MakeButton(new QPushButton(page), text);
    case CtlKind::PushMultiline:
      return MakeButton(new WrappingPushButton(page), text);
    case CtlKind::TrackBar: {
      auto* slider = new QSlider(Qt::Horizontal, page);
      slider->setTickPosition(QSlider::TicksBelow);
      return slider;
    }
    case CtlKind::Bitmap:
    case CtlKind::Icon: {
      auto* picture = new QLabel(page);
      picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return picture;
    }
    case CtlKind::HLine: {
      auto* line = new QFrame(page);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      return line;
    }
    case CtlKind::Frame: {
      // Only its rectangle matters; it must never take clicks meant for the controls under it.
      auto* frame = new QWidget(page);
      frame->setAttribute(Qt::WA_TransparentForMouseEvents);
      return frame;
    }
    case CtlKind::ProgressBar: {
      auto* bar = new QProgressBar(page);
      bar->setTextVisible(false);
      return bar;
    }
    case CtlKind::IconButton:
      return MakeButton(new QPushButton(page), text);
  }
  return new QWidget(page);
}

// Drop-down lists in a template carry the height of the open list; the closed box keeps its
// natural height, capped at the template's rectangle.
QRect ControlGeometry(const ControlSpec& row, const QWidget* control) {
  QRect rect = DluToPixels(row.x, row.y, row.w, row.h);
  const bool isList = row.kind == CtlKind::List || row.kind == CtlKind::ListSorted ||
                      row.kind == CtlKind::Combo;
  if (isList) rect.setHeight(std::min(rect.height(), control->sizeHint().height()));
  return rect;
}

}  // namespace

QFont TemplateFont() {
  QFont font(QStringLiteral("DejaVu Sans"), kTemplatePointSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QSize DialogBaseUnits() {
  // The template font never changes while the program runs: measure it once.
  static const QSize base = [] {
    const QFontMetrics metrics(TemplateFont());
    const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int horizontal = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    return QSize(horizontal, metrics.height());
  }();
  return base;
}

QRect DluToPixels(int x, int y, int w, int h) {
  // Edges are converted, not sizes, so controls that touch in dialog units touch in pixels
  // too instead of overlapping or parting by a rounding pixel.
  const QSize base = DialogBaseUnits();
  const int left = MulDivRound(x, base.width(), 4);
  const int top = MulDivRound(y, base.height(), 8);
  const int right = MulDivRound(x + w, base.width(), 4);
  const int bottom = MulDivRound(y + h, base.height(), 8);
  return QRect(left, top, right - left, bottom - top);
}

QSize DluToPixels(int w, int h) {
  return DluToPixels(0, 0, w, h).size();
}

void BuildDialog(QWidget* page, const DialogTemplate& tpl, QHash<int, QWidget*>& ids) {
  const QFont font = TemplateFont();
  page->setFont(font);
  page->resize(DluToPixels(tpl.width, tpl.height));
  for (int i = 0; i < tpl.count; ++i) {
    const ControlSpec& row = tpl.controls[i];
    QWidget* control = MakeControl(page, row);
    control->setFont(font);
    control->setGeometry(ControlGeometry(row, control));
    // Invisible frames only mark a size; hidden controls wait for the page to show them.
    control->setVisible(!row.hidden && row.kind != CtlKind::Frame);
    if (row.id != 0) ids.insert(row.id, control);
  }
  // Texts are set after the build (translations, values): they are fitted as the page shows.
  KeepPageTextsFitted(page);
}

int AddListItem(QComboBox* box, const QString& text) {
  int index = box->count();
  if (box->property(kSortedListProperty).toBool()) {
    index = 0;
    while (index < box->count() &&
           QString::compare(box->itemText(index), text, Qt::CaseInsensitive) <= 0) {
      ++index;
    }
  }
  box->insertItem(index, text);
  return index;
}
