// The language tag the stand-in's own demonstration checks in, from the
// names GLib derives from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
#include <gtest/gtest.h>

#include <vector>

#include "fl_standin_testing.h"

namespace {

struct LanguageCase {
  const char* name;
  std::vector<const char*> names;  // most preferred first
  const char* tag;
};

TEST(StandinDemoLanguageTest, FirstRealLocaleWithoutEncodingOrModifier) {
  const LanguageCase cases[] = {
      {"PlainLocale", {"fr_FR", "fr", "C"}, "fr_FR"},
      {"EncodingDropped",
       {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"},
       "de_DE"},
      {"ModifierDropped", {"ca_ES@valencia", "ca_ES", "ca", "C"}, "ca_ES"},
      {"EncodingAndModifierDropped",
       {"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"},
       "de_DE"},
      {"LanguageOnly", {"es", "C"}, "es"},
      {"CLocaleFallsBack", {"C.UTF-8", "C"}, "en_US"},
      {"PosixFallsBack", {"POSIX", "C"}, "en_US"},
      {"NothingFallsBack", {}, "en_US"},
      {"FirstOfALanguageList", {"pt_BR", "pt", "en_GB", "en", "C"}, "pt_BR"},
  };
  for (const LanguageCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<const char*> names = row.names;
    names.push_back(nullptr);
    g_autofree gchar* tag = fl_standin_demo_language_tag(names.data());
    EXPECT_STREQ(tag, row.tag);
  }
}

}  // namespace
