/*
 * Tests the name tidier from whole names down to single words, and the word tables it relies on.
 * Fixed tables show the intended results, while a plain reference search is run beside the real
 * one on generated letter runs to prove that the bounded search picks the same pieces. A name of a
 * megabyte checks that long input is handled whole.
 */
#include "velmar/core/name_tidy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velmar::core {
namespace {

// Only runs of capitals change: Fatbass and xBASS hold a lower-case letter and stay as they are.
// The two bytes of É are not ASCII letters, so they end the run CAF and are copied through.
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
    // Tidying twice must change nothing more, and only letter case may change, so the length in
    // bytes stays the same.
    EXPECT_EQ(cleanify_name(once), once) << name;
    EXPECT_EQ(once.size(), std::string_view(name).size()) << name;
  }
}

// SFXS is a single piece, the plural of sfx, but is not itself in the abbreviation table, so it
// gets one capital and becomes Sfxs. SS matches nothing and is treated as one plain word.
TEST(TidyLetterRun, Rules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"Q", "Q"}, {"q", "q"}, {"VCF", "VCF"}, {"SS", "Ss"}, {"ARPS", "Arps"},
      {"SFXS", "Sfxs"}, {"BASSPAD", "BassPad"},
  };
  for (const auto& [run, out] : cases) EXPECT_EQ(tidy_letter_run(run), out) << run;
}

// The search as first written: every start for every end, each candidate looked up in the two
// tables. The tidier must segment exactly as it does.
std::string unbounded_tidy(std::string_view run) {
  std::string w(run);
  // The arithmetic holds for A-Z only, so callers pass runs made wholly of capitals.
  for (char& c : w) c = static_cast<char>(c - 'A' + 'a');
  auto in = [](std::string_view x) {
    return std::find(name_dictionary.begin(), name_dictionary.end(), x) != name_dictionary.end() ||
           std::find(name_abbreviations.begin(), name_abbreviations.end(), x) !=
               name_abbreviations.end();
  };
  auto piece = [&](std::string_view x) {
    return !x.empty() && (in(x) || (x.size() >= 3 && x.back() == 's' && in(x.substr(0, x.size() - 1))));
  };
  // A whole abbreviation is returned before any search, as in the tidier, so it is never cut into
  // smaller pieces.
  if (std::find(name_abbreviations.begin(), name_abbreviations.end(), w) !=
      name_abbreviations.end()) {
    return std::string(run);
  }
  const std::size_t n = w.size();
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> count(n + 1, none), start(n + 1, 0);
  // Zero pieces cover the empty prefix; every other prefix stays at none until a chain of pieces
  // reaches it.
  count[0] = 0;
  for (std::size_t e = 1; e <= n; ++e) {
    for (std::size_t b = 0; b < e; ++b) {
      if (count[b] == none || !piece(std::string_view(w).substr(b, e - b))) continue;
      // The strict comparison keeps the smallest start on a tie. For ACIDSFX both acid+sfx and
      // acids+fx take two pieces; start 4 is tried before start 5, so the result is AcidSFX.
      if (count[e] == none || count[b] + 1 < count[e]) {
        count[e] = count[b] + 1;
        start[e] = b;
      }
    }
  }
  // With no full segmentation, or with a single piece, the run is one word: SUPERSAW becomes
  // Supersaw because super is not in the tables.
  if (count[n] == none || count[n] < 2) return title_case_word(w);
  std::vector<std::string> pieces;
  // The start links lead from the end of the run to its front, so the pieces are collected last
  // first and read in reverse below.
  for (std::size_t e = n; e > 0; e = start[e]) pieces.push_back(w.substr(start[e], e - start[e]));
  std::string out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += title_case_word(*it);
  return out;
}

TEST(TidyLetterRun, SegmentsAsTheUnboundedSearchDoes) {
  // Runs of known words, their plurals and stray letters, up to 60 letters: ties, plurals and
  // pieces that overlap the bound's edge all occur.
  std::vector<std::string_view> words(name_dictionary.begin(), name_dictionary.end());
  words.insert(words.end(), name_abbreviations.begin(), name_abbreviations.end());
  // A fixed seed makes every execution try the same runs, so a failure can be repeated.
  std::uint32_t x = 2024;
  auto next = [&](std::uint32_t below) {
    x = x * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so they are dropped before the
    // remainder is taken.
    return (x >> 8) % below;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string run;
    const std::uint32_t target = 2 + next(59);
    // Whole words are appended, so a run can end a few letters past its target.
    while (run.size() < target) {
      // Seven draws in ten add a known word, one adds an s that may form a plural, and two add a
      // random letter that often leaves the run without a segmentation.
      const std::uint32_t what = next(10);
      if (what < 7) {
        run += words[next(static_cast<std::uint32_t>(words.size()))];
      } else if (what < 8) {
        run += 's';
      } else {
        run += static_cast<char>('a' + next(26));
      }
    }
    // The tidier returns a run with any lower-case letter unchanged, so without this step the two
    // searches would not be compared.
    for (char& c : run) c = static_cast<char>(c - 'a' + 'A');
    ASSERT_EQ(tidy_letter_run(run), unbounded_tidy(run)) << run;
  }
}

// Far beyond a program name, as the page may send: answered, and tidied as a short name is.
TEST(CleanifyName, AMegabyteNameIsTidiedWhole) {
  std::string name;
  std::string tidied;
  while (name.size() < (1u << 20)) {
    name += "FATBASS";
    tidied += "FatBass";
  }
  EXPECT_EQ(cleanify_name(name), tidied);
  // No piece ends in sx or is a lone x, so the last position can't be reached.
  name += "X";  // no segmentation any more: one word
  std::string word = name;
  // Starts at 1 to keep the leading capital that a plain word gets.
  for (std::size_t i = 1; i < word.size(); ++i) word[i] = static_cast<char>(word[i] - 'A' + 'a');
  EXPECT_EQ(cleanify_name(name), word);
}

TEST(TitleCaseWord, AbbreviationsInCapitals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"lfo", "LFO"}, {"bass", "Bass"}, {"", ""}, {"viii", "VIII"}, {"pads", "Pads"},
  };
  for (const auto& [word, out] : cases) EXPECT_EQ(title_case_word(word), out);
}

// The tidier lower-cases a run before looking it up, so a table entry with a capital could never
// match.
TEST(NameTables, LowerCaseAndDistinct) {
  std::set<std::string_view> seen;
  // Spans give the two arrays, which differ in size and so in type, one common type to loop over.
  for (const auto table : {std::span<const std::string_view>(name_abbreviations),
                           std::span<const std::string_view>(name_dictionary)}) {
    for (const auto w : table) {
      EXPECT_EQ(w.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos) << w;
      EXPECT_TRUE(seen.insert(w).second) << w;
    }
  }
  // 30 abbreviations and 98 words, with no entry in both tables.
  EXPECT_EQ(seen.size(), 128u);
}

}  // namespace
}  // namespace velmar::core
