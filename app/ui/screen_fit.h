// Keeps a window of fixed-size pages on its screen: the pages live in a scroll area that
// fills the window, and the window takes the pages' size as long as the screen's available
// area holds it (frame included). Past that the window stops at the available area and the
// scroll bars reach the rest, so every control stays usable at any scale.
#pragma once

#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

// The widget the pages are children of. Made on the first call, as a scroll area filling the
// window (no frame, so nothing changes while the pages fit), as wide as the window is then.
QWidget* PageHost(QWidget* window);
// The scroll area around the pages, or null before PageHost made it.
QScrollArea* PageScrollArea(QWidget* window);

// Window size for content of the given size on a screen area of `available`, the window's
// frame taking `frame` (left+right, top+bottom) more: the content's size when it fits, else
// cut to the area, with room for the scroll bar (`scrollBar` pixels) that the cut direction
// brings into the other one.
QSize FittedWindowSize(QSize content, QSize available, QSize frame, int scrollBar);
// Where a window whose frame is `frame` goes so that it lies inside `available`: moved left
// and up as far as needed, never past the area's top-left corner.
QPoint FittedFramePosition(QRect frame, QRect available);

// Sets the pages' height (their width stays the host's), then fixes the window's size to
// hold them within the available geometry of the screen the window is on, and moves the
// window back onto that area when it reaches past it.
void FitPagesToScreen(QWidget* window, int pagesHeight);
