// Draws the tool's pictures with QPainter at the sizes and colours the windows expect.
#include "res/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kLampSize = 8;
constexpr int kLampCentre = 4;
const QColor kLampFrame(192, 192, 192);

// The icon is drawn on a 32-unit grid and scaled to the requested size.
constexpr qreal kIconGrid = 32.0;
const QColor kCaseColour(40, 64, 112);
const QColor kScreenColour(236, 242, 250);
const QColor kSignalColour(224, 96, 24);

QPixmap Canvas(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawAppIcon(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  // The device's case with a screen on it.
  p.setPen(Qt::NoPen);
  p.setBrush(kCaseColour);
  p.drawRoundedRect(QRectF(2, 6, 28, 20), 3, 3);
  p.setBrush(kScreenColour);
  p.drawRect(QRectF(5, 9, 15, 14));
  // A broadcast wave across the screen.
  QPainterPath wave;
  wave.moveTo(6, 16);
  wave.cubicTo(8.5, 10, 10.5, 10, 12.5, 16);
  wave.cubicTo(14.5, 22, 16.5, 22, 19, 16);
  p.setPen(QPen(kSignalColour, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  // Two knobs and the feet.
  p.setPen(Qt::NoPen);
  p.setBrush(kScreenColour);
  p.drawEllipse(QRectF(23, 10, 4, 4));
  p.drawEllipse(QRectF(23, 17, 4, 4));
  p.setBrush(kCaseColour);
  p.drawRect(QRectF(6, 26, 4, 2));
  p.drawRect(QRectF(22, 26, 4, 2));
}

void DrawLogIcon(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  // A sheet with a folded corner and lines of text.
  QPainterPath sheet;
  sheet.moveTo(6, 3);
  sheet.lineTo(20, 3);
  sheet.lineTo(26, 9);
  sheet.lineTo(26, 29);
  sheet.lineTo(6, 29);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(96, 96, 96), 1.2));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.drawLine(QPointF(20, 3), QPointF(20, 9));
  p.drawLine(QPointF(20, 9), QPointF(26, 9));
  p.setPen(QPen(QColor(150, 150, 150), 1.4));
  for (qreal y = 13; y <= 25; y += 4) p.drawLine(QPointF(9, y), QPointF(16, y));
  // The arrow: logs come down from the device.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(32, 128, 48));
  p.drawRect(QRectF(19.5, 12, 3, 8));
  QPainterPath head;
  head.moveTo(16, 19);
  head.lineTo(26, 19);
  head.lineTo(21, 26);
  head.closeSubpath();
  p.drawPath(head);
}

template <typename Draw>
QPixmap DrawScaled(int size, Draw draw) {
  QPixmap pixmap = Canvas(size);
  QPainter painter(&pixmap);
  painter.scale(size / kIconGrid, size / kIconGrid);
  draw(painter);
  return pixmap;
}

QIcon IconAtSizes(QPixmap (*make)(int)) {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(make(size));
  return icon;
}

QPixmap LogIconPixmap(int size) { return DrawScaled(size, DrawLogIcon); }

}  // namespace

QPixmap LampPixmap(Lamp lamp) {
  QPixmap pixmap(kLampSize, kLampSize);
  pixmap.fill(kLampFrame);
  QPainter painter(&pixmap);
  painter.fillRect(1, 1, kLampSize - 2, kLampSize - 2, Qt::white);
  const int offset = (kLampSize - kLampCentre) / 2;
  if (lamp == Lamp::Green) painter.fillRect(offset, offset, kLampCentre, kLampCentre, QColor(0, 255, 0));
  if (lamp == Lamp::Red) painter.fillRect(offset, offset, kLampCentre, kLampCentre, QColor(255, 0, 0));
  return pixmap;
}

QPixmap AppIconPixmap(int size) { return DrawScaled(size, DrawAppIcon); }

QIcon AppIcon() { return IconAtSizes(AppIconPixmap); }

QIcon LogIcon() { return IconAtSizes(LogIconPixmap); }
