// Gives a control's text the room it needs from the free space beside it, else a smaller font.
#include "res/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <climits>

#include "res/dialog_template.h"

namespace {

constexpr char kTemplateRect[] = "zentorTemplateRect";
constexpr char kTemplateFont[] = "zentorTemplateFont";
constexpr char kFittedRect[] = "zentorFittedRect";
constexpr double kShrinkStep = 0.5;  // points

// Pixels a line edit spends around its text: the style's frame and contents margins, the
// text margins, two pixels on each side and one for the cursor.
int LineEditOverhead(const QLineEdit* edit) {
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
  return edit->width() - contents.width() + 4 + 1;
}

// Width the control needs to show its whole text in its current font; 0 when it has none or
// is not a control whose text is fitted.
int NeededWidth(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->text().isEmpty() || label->wordWrap() || label->textFormat() != Qt::PlainText)
      return 0;
    return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() +
           (label->width() - label->contentsRect().width());
  }
  if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
    return static_cast<const QAbstractButton*>(control)->text().isEmpty()
               ? 0
               : control->sizeHint().width();
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
    if (edit->displayText().isEmpty()) return 0;
    return edit->fontMetrics().horizontalAdvance(edit->displayText()) + LineEditOverhead(edit);
  }
  return 0;
}

// The room free beside rect on its page: how far its left edge may move left and its right
// edge right without reaching a sibling that shares rows with it (shown or not: hidden ones
// appear in other modes), or the page's edge. Invisible size frames do not count.
struct FreeRoom {
  int left = 0;
  int right = 0;
};

FreeRoom FreeRoomBeside(const QWidget* control, const QRect& rect) {
  const QWidget* page = control->parentWidget();
  const int gap = DluToPixels(1, 0).width();
  int leftLimit = 0;
  int rightLimit = page->width();
  for (const QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == control || other->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
    const QRect there = other->geometry();
    if (there.isEmpty() || there.bottom() < rect.top() || there.top() > rect.bottom()) continue;
    if (there.left() > rect.right() - 1 && there.left() >= rect.center().x())
      rightLimit = std::min(rightLimit, there.left() - gap);
    else if (there.right() < rect.left() + 1 && there.right() <= rect.center().x())
      leftLimit = std::max(leftLimit, there.right() + 1 + gap);
  }
  return {std::max(0, rect.left() - leftLimit), std::max(0, rightLimit - (rect.right() + 1))};
}

bool RightAligned(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control))
    return (label->alignment() & Qt::AlignRight) != 0;
  return false;
}

}  // namespace

void FitControlText(QWidget* control) {
  if (control == nullptr || control->parentWidget() == nullptr) return;
  const bool isEdit = qobject_cast<QLineEdit*>(control) != nullptr;
  if (!isEdit && qobject_cast<QLabel*>(control) == nullptr &&
      qobject_cast<QCheckBox*>(control) == nullptr &&
      qobject_cast<QRadioButton*>(control) == nullptr) {
    return;
  }
  // Every fit starts again from the template's rectangle and font, unless something else
  // placed the control since the last fit: that place is the one to start from then.
  if (!control->property(kTemplateRect).isValid() ||
      control->geometry() != control->property(kFittedRect).toRect()) {
    control->setProperty(kTemplateRect, control->geometry());
    control->setProperty(kTemplateFont, control->font());
  }
  const QRect original = control->property(kTemplateRect).toRect();
  const QFont font = control->property(kTemplateFont).value<QFont>();
  if (control->geometry() != original) control->setGeometry(original);
  if (control->font() != font) control->setFont(font);
  control->setProperty(kFittedRect, original);

  int missing = NeededWidth(control) - original.width();
  if (missing <= 0) return;
  // Room beside it first: a left-aligned text grows to the right, a right-aligned one to the
  // left, a value box to the right and then to the left.
  const FreeRoom room = FreeRoomBeside(control, original);
  QRect grown = original;
  if (RightAligned(control)) {
    grown.setLeft(original.left() - std::min(missing, room.left));
  } else {
    const int right = std::min(missing, room.right);
    grown.setRight(original.right() + right);
    if (isEdit) grown.setLeft(original.left() - std::min(missing - right, room.left));
  }
  control->setGeometry(grown);
  control->setProperty(kFittedRect, grown);
  missing -= grown.width() - original.width();
  if (missing <= 0 || isEdit) return;  // a value box that still lacks room scrolls its text

  // Then a smaller size of the same font, step by step, until the text fits.
  QFont smaller = font;
  while (NeededWidth(control) > grown.width() &&
         smaller.pointSizeF() - kShrinkStep >= kSmallestTextPoints) {
    smaller.setPointSizeF(smaller.pointSizeF() - kShrinkStep);
    control->setFont(smaller);
  }
}

namespace {

class PageTextWatch : public QObject {
 public:
  explicit PageTextWatch(QWidget* page) : QObject(page) {}

  static void FitAll(QWidget* page) {
    for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      FitControlText(control);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) FitAll(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

void KeepPageTextsFitted(QWidget* page) {
  page->installEventFilter(new PageTextWatch(page));
  for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* edit = qobject_cast<QLineEdit*>(control))
      QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { FitControlText(edit); });
  }
}
