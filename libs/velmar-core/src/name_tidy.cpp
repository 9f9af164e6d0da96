#include "velmar/core/name_tidy.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace velmar::core {

const std::array<std::string_view, 30> name_abbreviations = {
    "adsr", "am", "bpm", "cs", "dsi", "dx", "ep", "fm", "fx", "ii",
    "iii", "iv", "jp", "lfo", "lh", "ms", "ob", "pm", "ppg", "pwm",
    "rh", "sfx", "sh", "tb", "vca", "vcf", "vco", "vi", "vii", "viii",
};

const std::array<std::string_view, 98> name_dictionary = {
    "acid", "air", "airy", "ambient", "analog", "arp", "atmo", "bass", "bell",
    "big", "bit", "blip", "bow", "bowed", "brass", "bright", "buzz", "choir",
    "chord", "chorus", "clav", "cold", "cosmic", "crush", "dark", "deep", "delay",
    "detune", "digital", "dist", "drive", "drone", "drum", "dream", "dub", "echo",
    "electric", "evolving", "fat", "filter", "flute", "funk", "fuzz", "glass", "glide",
    "glitch", "growl", "guitar", "harp", "hit", "hollow", "horn", "keys", "kick",
    "lead", "low", "lush", "metal", "mod", "mono", "noise", "organ", "pad",
    "perc", "phase", "piano", "pipe", "pluck", "poly", "pulse", "reed", "res",
    "reso", "saw", "seq", "shimmer", "sine", "soft", "solo", "space", "square",
    "stab", "step", "string", "sub", "sweep", "sync", "synth", "texture", "tine",
    "tri", "uni", "vox", "warm", "wave", "wide", "wind", "wobble",
};

namespace {

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view w) {
  return std::find(table.begin(), table.end(), w) != table.end();
}

// Both tables in one set, and the longest piece they allow (a word and its plural s): no piece
// is longer, so the search looks back no further than that from any position.
struct PieceIndex {
  std::unordered_set<std::string_view> words;
  std::size_t longest = 0;
  PieceIndex() {
    for (auto w : name_dictionary) words.insert(w);
    for (auto w : name_abbreviations) words.insert(w);
    for (auto w : words) longest = std::max(longest, w.size() + 1);
  }
};

const PieceIndex& piece_index() {
  static const PieceIndex index;
  return index;
}

// A known word or abbreviation, or its plural with a final s.
bool is_piece(const PieceIndex& index, std::string_view w) {
  if (w.empty() || w.size() > index.longest) return false;
  if (index.words.contains(w)) return true;
  return w.size() >= 3 && w.back() == 's' && index.words.contains(w.substr(0, w.size() - 1));
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }

// Fewest pieces; on a tie each position keeps the smallest start for its last piece. Starts
// further back than the longest piece can't end a piece here, so each position tries a bounded
// number of them and the search is linear in the run's length.
std::vector<std::string_view> segment(std::string_view w) {
  const PieceIndex& index = piece_index();
  const std::size_t n = w.size();
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> count(n + 1, none);
  std::vector<std::size_t> start(n + 1, 0);
  count[0] = 0;
  for (std::size_t e = 1; e <= n; ++e) {
    for (std::size_t s = e > index.longest ? e - index.longest : 0; s < e; ++s) {
      if (count[s] == none || !is_piece(index, w.substr(s, e - s))) continue;
      if (count[e] == none || count[s] + 1 < count[e]) {
        count[e] = count[s] + 1;
        start[e] = s;
      }
    }
  }
  std::vector<std::string_view> pieces;
  if (count[n] == none) return pieces;
  for (std::size_t e = n; e > 0; e = start[e]) pieces.push_back(w.substr(start[e], e - start[e]));
  std::reverse(pieces.begin(), pieces.end());
  return pieces;
}

}  // namespace

std::string title_case_word(std::string_view word) {
  std::string out(word);
  if (in_table(name_abbreviations, word)) {
    for (char& c : out) {
      if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
    }
  } else if (!out.empty() && is_lower(out.front())) {
    out.front() = static_cast<char>(out.front() - 'a' + 'A');
  }
  return out;
}

std::string tidy_letter_run(std::string_view run) {
  if (run.size() < 2 || std::any_of(run.begin(), run.end(), is_lower)) return std::string(run);
  std::string w(run);
  for (char& c : w) c = static_cast<char>(c - 'A' + 'a');
  if (in_table(name_abbreviations, w)) return std::string(run);
  const auto pieces = segment(w);
  if (pieces.size() < 2) return title_case_word(w);
  std::string out;
  out.reserve(w.size());
  for (const auto piece : pieces) out += title_case_word(piece);
  return out;
}

std::string cleanify_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    if (!is_letter(name[i])) {
      out += name[i++];
      continue;
    }
    const std::size_t begin = i;
    while (i < name.size() && is_letter(name[i])) ++i;
    out += tidy_letter_run(name.substr(begin, i - begin));
  }
  return out;
}

}  // namespace velmar::core
