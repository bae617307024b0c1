/*
 * Checks GetMessageText, which looks up a text by message key and language index. It checks exact
 * texts for a sample of keys in each language, a non-empty text for every key in every language,
 * and an empty text for a key or language out of range. It also checks two rules across keys: the
 * two name labels match, and the upgrade text ends in a space. The local Language enum gives the
 * indices the tests pass, EN as 0 through ES as 5.
 */
#include "i18n/catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>


namespace {

enum Language { EN, FR, IT, DE, PO, ES };

class CatalogueTest : public ::testing::Test {};

// One expected lookup: the key, the language index and the exact text it must return.
struct TextCase {
  MessageKey key;
  int language;
  std::u16string expected;  // non-ASCII letters as escapes, independent of the source encoding
};

TEST_F(CatalogueTest, TextsAreExactInEveryLanguage) {
  // Each text is compared character for character, so a change to any listed text fails here,
  // however small.
  const TextCase cases[] = {
      {MSG_WAITING_CONNECTION, EN, u"Waiting connection..."},
      {MSG_UPGRADE_TO_RELEASE, EN, u"upgrade to release "},
      {MSG_VIDEO_PID, EN, u"Video PID:"},
      {MSG_WAIT_NO_POWER_OFF, EN, u"WAIT. DO NOT POWER OFF..."},
      {MSG_HARDWARE_CONNECTED, FR, u"Mat\u00e9riel connect\u00e9"},
      {MSG_UPGRADE_TO_RELEASE, FR, u"mise \u00e0 jour en version "},
      {MSG_SYMBOL_RATE, FR, u"D\u00e9bit Sym. :"},
      {MSG_VERIFICATION_ERROR, IT, u"Errore di verfica !"},
      {MSG_WAIT_NO_POWER_OFF, IT, u"ATTENDERE. Non spegnere l'unit\u00e0..."},
      {MSG_HARDWARE_CONNECTED, DE, u"Hardware vebunden"},
      {MSG_VERIFYING, DE, u"\u00dcberpr\u00fcfung..."},
      {MSG_ALLOW_VBR, DE, u"Ermacht. VBR"},
      {MSG_WAIT_NO_POWER_OFF, DE, u"WARTEN. Das ger\u00e4t nicht vomnets nehmen..."},
      {MSG_WAITING_CONNECTION, PO, u"Oczekuj\u0105ce po\u0142\u0105czenie..."},
      {MSG_VERIFYING, PO, u"weryffikacja..."},
      {MSG_LEVEL_ATTENUATION, PO, u"TLum. :"},
      {MSG_UPGRADE_TO_RELEASE, PO, u"Dost\u0119pna wersja oprog. "},
      {MSG_WAIT_NO_POWER_OFF, PO, u"CZEKAJ. Nie wy\u0142\u0105czaj zasilania..."},
      {MSG_SERVICE, ES, u"Programa :"},
      {MSG_WAIT_NO_POWER_OFF, ES, u"ESPERE. No desconecte el equipo de la corriente..."},
  };
  for (const auto& c : cases) {
    // Inside one loop every row fails at the same source line, so the trace tags each failure with
    // its key and language.
    SCOPED_TRACE(testing::Message() << "key " << c.key << ", language " << c.language);
    EXPECT_EQ(GetMessageText(c.key, c.language), c.expected);
  }
}

TEST_F(CatalogueTest, EveryKeyHasATextInEveryLanguage) {
  // Walks every key below MSG_KEY_COUNT and every language index below kLanguageCount, so a key
  // added without all its translations fails.
  for (int key = 0; key < MSG_KEY_COUNT; ++key) {
    for (int language = 0; language < kLanguageCount; ++language) {
      EXPECT_FALSE(GetMessageText(static_cast<MessageKey>(key), language).empty())
          << "key " << key << ", language " << language;
    }
  }
}

TEST_F(CatalogueTest, LookupFollowsLanguageIndex) {
  // The language is a plain int read at each call, so changing the variable between calls switches
  // the language of the next lookup.
  int LanguageIndex = ES;
  EXPECT_EQ(GetMessageText(MSG_WAIT_NO_POWER_OFF, LanguageIndex),
            u"ESPERE. No desconecte el equipo de la corriente...");
  LanguageIndex = EN;
  EXPECT_EQ(GetMessageText(MSG_REBOOTING, LanguageIndex), u"Rebooting...");
}

TEST_F(CatalogueTest, ServiceNameAndEventNameLabelsAgree) {
  for (int language = 0; language < kLanguageCount; ++language) {
    EXPECT_EQ(GetMessageText(MSG_NAME, language), GetMessageText(MSG_EIT_NAME, language))
        << "language " << language;
  }
}

TEST_F(CatalogueTest, UpgradeTextKeepsItsClosingSpaceInComposition) {
  for (int language = 0; language < kLanguageCount; ++language) {
    const std::u16string text = GetMessageText(MSG_UPGRADE_TO_RELEASE, language);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u' ') << "language " << language;
  }
  // The English text is ASCII, so it narrows unit by unit for the printf pattern.
  const std::u16string english = GetMessageText(MSG_UPGRADE_TO_RELEASE, EN);
  const std::string narrow(english.begin(), english.end());
  const int version = 12;
  char line[64];
  // The pattern puts its own space after the text's closing one, hence two spaces before the
  // version; version 12 prints as 12 / 10 = 1 and 12 % 10 = 2, giving 1.2.
  std::snprintf(line, sizeof line, "%s %d.%d", narrow.c_str(), version / 10, version % 10);
  EXPECT_STREQ(line, "upgrade to release  1.2");
}

TEST_F(CatalogueTest, KeyOrLanguageOutOfRangeGivesAnEmptyText) {
  // MSG_KEY_COUNT is one past the last key and kLanguageCount one past the last language; these
  // and -1 all give an empty text rather than failing.
  EXPECT_TRUE(GetMessageText(MSG_KEY_COUNT, EN).empty());
  EXPECT_TRUE(GetMessageText(MSG_NAME, kLanguageCount).empty());
  EXPECT_TRUE(GetMessageText(MSG_NAME, -1).empty());
}

}  // namespace
