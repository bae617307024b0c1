// The scroll area around the window's pages and the window's size on its screen.
#include "app/ui/screen_fit.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

constexpr char kAreaName[] = "zentorPageArea";

// The window's frame (title bar and borders) around its client area. Before the window
// manager has framed the window nothing is known yet; a title bar is assumed then, so that
// the first size does not already reach past the screen.
QMargins FrameMargins(const QWidget* window) {
  if (const QWindow* handle = window->windowHandle(); handle != nullptr && window->isVisible()) {
    const QMargins margins = handle->frameMargins();
    if (!margins.isNull()) return margins;
  }
  return QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0);
}

}  // namespace

QScrollArea* PageScrollArea(QWidget* window) {
  return window->findChild<QScrollArea*>(QLatin1String(kAreaName), Qt::FindDirectChildrenOnly);
}

QWidget* PageHost(QWidget* window) {
  if (QScrollArea* area = PageScrollArea(window)) return area->widget();
  auto* area = new QScrollArea(window);
  area->setObjectName(QLatin1String(kAreaName));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(false);
  auto* host = new QWidget;
  host->resize(window->width(), 0);
  area->setWidget(host);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  return host;
}

QSize FittedWindowSize(QSize content, QSize available, QSize frame, int scrollBar) {
  const QSize room = (available - frame).expandedTo(QSize(1, 1));
  // A scroll bar in one direction takes room from the other, which may then need its own.
  bool cutWidth = false;
  bool cutHeight = false;
  for (int pass = 0; pass < 3; ++pass) {
    cutWidth = content.width() + (cutHeight ? scrollBar : 0) > room.width();
    cutHeight = content.height() + (cutWidth ? scrollBar : 0) > room.height();
  }
  const QSize wanted(content.width() + (cutHeight ? scrollBar : 0),
                     content.height() + (cutWidth ? scrollBar : 0));
  return wanted.boundedTo(room);
}

QPoint FittedFramePosition(QRect frame, QRect available) {
  QPoint position = frame.topLeft();
  if (frame.right() > available.right()) position.rx() -= frame.right() - available.right();
  if (frame.bottom() > available.bottom()) position.ry() -= frame.bottom() - available.bottom();
  position.setX(std::max(position.x(), available.left()));
  position.setY(std::max(position.y(), available.top()));
  return position;
}

void FitPagesToScreen(QWidget* window, int pagesHeight) {
  QWidget* host = PageHost(window);
  QScrollArea* area = PageScrollArea(window);
  host->resize(host->width(), pagesHeight);
  const QScreen* screen = window->screen();
  if (screen == nullptr) {
    window->setFixedSize(host->size());
    return;
  }
  const QRect available = screen->availableGeometry();
  const QMargins margins = FrameMargins(window);
  const int scrollBar =
      area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area->verticalScrollBar());
  window->setFixedSize(FittedWindowSize(
      host->size(), available.size(),
      QSize(margins.left() + margins.right(), margins.top() + margins.bottom()), scrollBar));
  if (window->isVisible()) {
    const QRect frame(window->pos(), window->size().grownBy(margins));
    const QPoint position = FittedFramePosition(frame, available);
    if (position != frame.topLeft()) window->move(position);
  }
}
