#include "velmar/core/name_tidy.hpp"

#include <gtest/gtest.h>

#include <set>
#include <span>

namespace velmar::core {
namespace {

TEST(CleanifyName, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"FATBASS", "FatBass"},
      {"BIGFATLEAD", "BigFatLead"},
      {"BASS", "Bass"},
      {"PADS", "Pads"},
      {"WARMPADS", "WarmPads"},
      {"LFO", "LFO"},
      {"LFOBASS", "LFOBass"},
      {"FMBELLS", "FMBells"},
      {"PWMSTRINGS", "PWMStrings"},
      {"VCOSAWS", "VCOSaws"},
      {"ACIDSFX", "AcidSFX"},
      {"ARPSHARP", "ArpsHarp"},
      {"SUPERSAW", "Supersaw"},
      {"XYZ", "Xyz"},
      {"POLYSYNTH II", "PolySynth II"},
      {"AM RADIO", "AM Radio"},
      {"DEEP-PAD 2", "Deep-Pad 2"},
      {"TB303 ACID", "TB303 Acid"},
      {"JP8000", "JP8000"},
      {"Fatbass", "Fatbass"},
      {"xBASS", "xBASS"},
      {"A", "A"},
      {"", ""},
      {"123 -_ 45", "123 -_ 45"},
      {"FMVII", "FMVII"},
      {"CAF\xc3\x89 BASS", "Caf\xc3\x89 Bass"},
  };
  for (const auto& [name, tidied] : cases) {
    const std::string once = cleanify_name(name);
    EXPECT_EQ(once, tidied) << name;
    EXPECT_EQ(cleanify_name(once), once) << name;
    EXPECT_EQ(once.size(), std::string_view(name).size()) << name;
  }
}

TEST(TidyLetterRun, Rules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"Q", "Q"}, {"q", "q"}, {"VCF", "VCF"}, {"SS", "Ss"}, {"ARPS", "Arps"},
      {"SFXS", "Sfxs"}, {"BASSPAD", "BassPad"},
  };
  for (const auto& [run, out] : cases) EXPECT_EQ(tidy_letter_run(run), out) << run;
}

TEST(TitleCaseWord, AbbreviationsInCapitals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"lfo", "LFO"}, {"bass", "Bass"}, {"", ""}, {"viii", "VIII"}, {"pads", "Pads"},
  };
  for (const auto& [word, out] : cases) EXPECT_EQ(title_case_word(word), out);
}

TEST(NameTables, LowerCaseAndDistinct) {
  std::set<std::string_view> seen;
  for (const auto table : {std::span<const std::string_view>(name_abbreviations),
                           std::span<const std::string_view>(name_dictionary)}) {
    for (const auto w : table) {
      EXPECT_EQ(w.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos) << w;
      EXPECT_TRUE(seen.insert(w).second) << w;
    }
  }
  EXPECT_EQ(seen.size(), 128u);
}

}  // namespace
}  // namespace velmar::core
