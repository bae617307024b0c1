/*
 * Keeps one table of list fields and their display labels, built on first call inside Labels(),
 * and answers lookups on it. ListFieldLabels hands out the whole table, LabelsOf finds a field by
 * a linear search, and CodeOfLabel maps a typed label back to its index after Folded has
 * normalised both sides. The position of a label in its vector is the code the record stores, so
 * moving or inserting an entry changes what every later code means.
 */
#include "config/field_labels.h"

#include <algorithm>
#include <string>

namespace {

// Built on first use: the window's list table, itself a static, is made from it.
const std::vector<FieldLabels>& Labels() {
  static const std::vector<FieldLabels> labels = {
    {"transmissionMode", {u"2K", u"8K"}},
    {"dvbtConstellation", {u"QPSK", u"QAM16", u"QAM64"}},
    {"bandwidth", {u"6 Mhz", u"7 Mhz", u"8 Mhz"}},
    {"codeRate", {u"1/2", u"2/3", u"3/4", u"5/6", u"7/8"}},
    {"guardInterval", {u"1/32", u"1/16", u"1/8", u"1/4"}},
    {"dvbcConstellation", {u"QAM16", u"QAM32", u"QAM64", u"QAM128", u"QAM256"}},
    {"ipProtocol", {u"UDP", u"RTP"}},
    {"audioBitrate", {u"128 Kb/s", u"192 Kb/s", u"256 Kb/s", u"320  Kb/s", u"384  Kb/s"}},
    {"videoInput", {u"HDMI", u"COMP.", u"PC"}},
    {"audioInput", {u"HDMI", u"ANALOG"}},
    {"lcnKind", {u"EACEM", u"ITC", u"NORDIG"}},
    {"hdmiPcmVolume", {u"x1", u"x2", u"x4"}},
    {"defaultCountry", {u"FRANCAIS", u"ENGLISH", u"ITALIAN", u"DEUTSCH", u"ESPANOL", u"POLSKI"}},
    {"hardwareType", {u"FULL", u"LITE"}},
    {"h264Profile", {u"MAIN", u" HIGH"}},
    {"audioCodec", {u"AAC-LC", u"MPEG1-L2"}},
    {"videoCodec", {u"H264", u"MPEG2-SD", u"MPEG2"}},
  };
  return labels;
}

// Lower-case ASCII letters, spaces at the ends dropped and inner runs made one.
std::u16string Folded(std::u16string_view text) {
  // Only spaces and tabs count as blanks, and only A-Z are lowered; other characters pass
  // unchanged. A pending space is written only before the next non-blank, and it is set only once
  // something has been written, so leading and trailing blanks vanish. Example: "  320  Kb/s "
  // folds to "320 kb/s".
  std::u16string out;
  bool space = false;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += u' ';
    space = false;
    out += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  }
  return out;
}

}  // namespace

std::span<const FieldLabels> ListFieldLabels() { return Labels(); }

const std::vector<const char16_t*>* LabelsOf(std::string_view field) {
  const auto& labels = Labels();
  const auto it = std::find_if(labels.begin(), labels.end(),
                               [&](const FieldLabels& f) { return f.field == field; });
  // The pointer refers into the function-local static table, so it stays valid for the rest of the
  // program.
  return it == labels.end() ? nullptr : &it->labels;
}

std::optional<int> CodeOfLabel(std::string_view field, std::u16string_view label) {
  const auto* labels = LabelsOf(field);
  if (!labels) return std::nullopt;
  const std::u16string wanted = Folded(label);
  // Each stored label is folded on every call, and the search stops at the first equal one, whose
  // index is the code. Example: CodeOfLabel("h264Profile", u"high") folds " HIGH" to "high" and
  // returns 1.
  for (std::size_t i = 0; i < labels->size(); ++i) {
    if (Folded((*labels)[i]) == wanted) return static_cast<int>(i);
  }
  return std::nullopt;
}
