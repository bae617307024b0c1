// The tool's pictures, drawn rather than loaded: the traffic lamps, the application icon
// and the log button's icon.
#pragma once

#include <QIcon>
#include <QPixmap>

enum class Lamp { Off, Green, Red };

// An 8 x 8 lamp: white inside a one-pixel light-grey frame; lit lamps have a 4 x 4
// pure green or red centre.
QPixmap LampPixmap(Lamp lamp);

// The application icon at the given square size (window icon, progress page).
QPixmap AppIconPixmap(int size);
QIcon AppIcon();

// The log button's icon: a sheet of text with an arrow pointing down into it.
QIcon LogIcon();
