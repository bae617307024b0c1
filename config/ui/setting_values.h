// Conversions between the settings page's edit boxes and record values.
#pragma once

#include <QString>
#include <QValidator>
#include <cstdint>
#include <optional>

class QLineEdit;

// A decimal integer as typed: leading blanks or tabs, an optional sign, at least one digit
// and nothing after. Empty when the text is anything else or does not fit 32 bits.
std::optional<std::int32_t> ParseDecimalInt(const QString& text);

// A MAC box's text as hexadecimal: each character's low 8 bits give a digit (0-9, A-F,
// a-f; anything else counts as 0), accumulated left to right, low 8 bits kept.
std::int32_t ParseMacByte(const QString& text);
// A MAC byte as two lower-case hexadecimal digits.
QString FormatMacByte(std::int32_t value);

// Limits typing the way a classic edit box does: the text cannot grow past the limit, but a
// longer text set by the program stays as it is (the page's length check must still see it).
class TypingLimitValidator : public QValidator {
  Q_OBJECT

 public:
  // Follows edit's text to know how long it was before each change.
  TypingLimitValidator(int limit, QLineEdit* edit);
  State validate(QString& input, int& pos) const override;
  int Limit() const { return m_nLimit; }
  // Announces a text the program is about to set, so that it is accepted whatever its length.
  void AcceptLength(int length) { m_nLastLength = length; }

 private:
  int m_nLimit;
  int m_nLastLength = 0;
};

// The typing limit of a text box of the settings page: its own length limit, or
// kFreeTextLimit for the address and logo texts.
int SettingTypingLimit(int id);

// Sets an edit box's text from the program: never cut, never refused by a typing limit.
void SetProgramText(QLineEdit* edit, const QString& text);
