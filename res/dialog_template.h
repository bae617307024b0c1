// Dialog templates as data: each control's id, kind, text and rectangle in dialog units.
// BuildDialog turns a table into Qt widgets inside a page and fills an id -> widget map.
#pragma once

#include <QHash>
#include <QSize>
#include <QWidget>

class QComboBox;

enum class CtlKind {
  Label,          // QLabel, left-aligned
  LabelRight,     // QLabel, right-aligned
  Edit,           // QLineEdit, single line
  List,           // QComboBox, not editable (drop-down list)
  ListSorted,     // QComboBox, not editable, entries sorted
  Combo,          // QComboBox, editable, sorted, NoInsert
  CheckBox,       // QCheckBox
  Radio,          // QRadioButton (the page manages exclusivity)
  PushButton,     // QPushButton, autoDefault off
  PushMultiline,  // QPushButton whose text may wrap
  TrackBar,       // QSlider, horizontal, ticks below
  Bitmap,         // QLabel holding a picture
  HLine,          // QFrame, horizontal sunken line
  Frame,          // invisible QWidget marking a size
  ProgressBar,    // QProgressBar, bordered, no text
  IconButton,     // QPushButton showing an icon
  Icon,           // QLabel holding an icon
};

// One row of a template. id 0 means a control without id ("none").
struct ControlSpec {
  int id;
  CtlKind kind;
  const char16_t* text;  // template text (UTF-16), may be empty
  int x, y, w, h;        // dialog units; for lists the height includes the open list
  bool hidden;           // created invisible
};

struct DialogTemplate {
  int id;
  int width, height;     // dialog units
  const ControlSpec* controls;
  int count;
};

// Dialog base units of the template font (8-point sans), the Windows way:
// horizontal = (average width of "A..Za..z" / 26 + 1) / 2 in pixels, vertical = font height.
QSize DialogBaseUnits();
// Dialog units -> pixels with those base units. The rectangle's edges are converted one by
// one (x px = x DLU * horizontal / 4, y px = y DLU * vertical / 8, rounded).
QRect DluToPixels(int x, int y, int w, int h);
QSize DluToPixels(int w, int h);
// The template font, set on every page.
QFont TemplateFont();

// Creates every control of tpl as a child of page, sized and placed from its dialog units,
// hidden where the template says so, and records each control with an id in ids. Controls
// without id get no entry. The page itself is resized to the template's size.
void BuildDialog(QWidget* page, const DialogTemplate& tpl, QHash<int, QWidget*>& ids);

// Name of the boolean property BuildDialog sets on ListSorted and Combo boxes.
inline constexpr char kSortedListProperty[] = "zentorSortedList";
// Adds text to a list the way a template list does: a sorted list (ListSorted, Combo) inserts it
// at its case-insensitive place after equal entries, any other list appends it. Returns the
// index the text received. Use it instead of addItem for sorted lists.
int AddListItem(QComboBox* box, const QString& text);
