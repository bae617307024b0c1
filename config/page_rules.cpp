// The settings page's range and length checks.
#include "config/page_rules.h"

// Every range rule is checked before any text rule, so any range breach precedes the text breaches
// in the result. Every breach is collected, not only the first. Text length is the string's
// size(), which counts UTF-16 code units.
std::vector<PageRuleBreach> PageRuleBreaches(const ConfigRecord& record) {
  std::vector<PageRuleBreach> out;
  for (const PageRangeRule& rule : kPageRanges) {
    const std::int32_t value = record.*rule.field;
    if (value < rule.low || value > rule.high) {
      out.push_back({&rule, nullptr,
                     "Please enter an integer between " + std::to_string(rule.low) + " and " +
                         std::to_string(rule.high) + "."});
    }
  }
  for (const PageTextRule& rule : kPageTextLimits) {
    if ((record.*rule.field).size() > static_cast<std::size_t>(rule.limit)) {
      out.push_back({nullptr, &rule,
                     "Please enter no more than " + std::to_string(rule.limit) + " characters."});
    }
  }
  return out;
}
