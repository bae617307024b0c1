// Texts that need more room than their template rectangle gives them: a translation longer
// than the text the template was drawn for, a value wider than the box drawn for it. Such a
// control first takes the free room beside it on its page (never reaching another control or
// the page's edge), and where that is not enough its text is drawn in a smaller size of the
// template font, down to kSmallestTextPoints. Controls whose text fits keep their template
// rectangle and font.
#pragma once

class QWidget;

// The smallest point size a text is shrunk to.
inline constexpr double kSmallestTextPoints = 6.0;

// Fits one control's text: labels, check boxes, radio buttons and line edits (others are
// left alone). Starts from the rectangle and font the control had before it was first
// fitted, so that a text that became shorter gets its template rectangle back. A line edit
// only grows: a value longer than the room beside it scrolls, as it would while typed.
void FitControlText(QWidget* control);
// Fits every control of the page each time the page is shown (the page's texts are set after
// it is built), and a line edit each time its text changes.
void KeepPageTextsFitted(QWidget* page);
