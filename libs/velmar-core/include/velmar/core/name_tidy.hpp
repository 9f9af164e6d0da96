#pragma once
// Re-cases capitals run together (FATBASS -> FatBass, LFOBASS -> LFOBass). Only the letter case
// changes: the length and every other character stay.

#include <array>
#include <string>
#include <string_view>

namespace velmar::core {

// Kept in capitals wherever they appear as a piece.
extern const std::array<std::string_view, 30> name_abbreviations;
// Known words, capitalised as pieces.
extern const std::array<std::string_view, 98> name_dictionary;

std::string cleanify_name(std::string_view name);

// One run of ASCII letters; only all-capital runs of 2 or more letters change.
std::string tidy_letter_run(std::string_view run);

// Abbreviations in capitals; any other word with its first letter upper-cased.
std::string title_case_word(std::string_view word);

}  // namespace velmar::core
