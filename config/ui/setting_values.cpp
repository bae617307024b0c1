/*
 * Helpers between the settings page's edit boxes and record values: a strict decimal parser, a
 * lenient MAC byte conversion, and a validator that caps typing. SetProgramText works with that
 * validator by announcing a text's length before setting it, so a text set by the program that is
 * longer than the cap is kept as it is.
 */
#include "config/ui/setting_values.h"

#include <QLineEdit>
#include <limits>

std::optional<std::int32_t> ParseDecimalInt(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that INT32_MIN fits as well.
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    // Example: "-2147483648" reaches the minimum and fits; "2147483648" reaches it too, then fails
    // the check after negation.
    value = value * 10 - (c - u'0');
    if (value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

namespace {

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::int32_t ParseMacByte(const QString& text) {
  std::uint8_t value = 0;
  for (const QChar ch : text) {
    const auto low = static_cast<std::uint8_t>(ch.unicode() & 0xFF);
    // The byte wraps, so only the last two digits count: "123" gives 0x23, which is 35.
    value = static_cast<std::uint8_t>(value * 16 + HexDigit(low));
  }
  return value;
}

QString FormatMacByte(std::int32_t value) { return QString::asprintf("%02x", value); }

TypingLimitValidator::TypingLimitValidator(int limit, QLineEdit* edit)
    : QValidator(edit), m_nLimit(limit), m_nLastLength(static_cast<int>(edit->text().size())) {
  // Follows each change, so the length seen by the next validate is the one before that edit.
  QObject::connect(edit, &QLineEdit::textChanged, this,
                   [this](const QString& text) { m_nLastLength = static_cast<int>(text.size()); });
}

QValidator::State TypingLimitValidator::validate(QString& input, int&) const {
  const auto length = input.size();
  // A text already past the limit may shrink but not grow: at 50 characters with limit 40, 49 is
  // accepted and 51 refused.
  if (length > m_nLimit && length > m_nLastLength) return Invalid;
  return Acceptable;
}

void SetProgramText(QLineEdit* edit, const QString& text) {
  // The validator is a child of its edit box.
  if (auto* limit = edit->findChild<TypingLimitValidator*>(QString(), Qt::FindDirectChildrenOnly))
    limit->AcceptLength(static_cast<int>(text.size()));
  edit->setText(text);
  edit->setCursorPosition(0);  // a box too narrow for its text shows the text's start
}
