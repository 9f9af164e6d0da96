/*
 * Decodes UTF-8 into code points with utf8proc, and builds trimming, splitting, lower-casing,
 * repair and character classification on top. Text is walked through next_char, which turns each
 * undecodable byte into U+FFFD, so bad input never stops a loop or raises an error. is_valid_utf8
 * calls the decoder itself instead, because a genuine U+FFFD in the text would otherwise look like
 * a failure. trim_space and split_space return views into the caller's text, which must outlive
 * them; the conversions build new strings.
 */
#include "velmar/core/text.hpp"

#include <utf8proc.h>

namespace velmar::text {

// Call it only while pos is below text.size(): at the end it still returns U+FFFD and moves pos
// past the end.
char32_t next_char(std::string_view text, std::size_t& pos) {
  utf8proc_int32_t c = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
  const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
  // Skipping a single byte lets decoding resume at the next one, and guarantees that callers'
  // loops advance.
  if (n <= 0) {
    pos += 1;
    return U'\uFFFD';
  }
  pos += static_cast<std::size_t>(n);
  return static_cast<char32_t>(c);
}

// Four bytes hold the longest UTF-8 sequence. A value above U+10FFFF encodes to zero bytes, so
// nothing is appended.
void append_utf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_white_space(char32_t c) {
  // Tab to carriage return and U+0085 are control characters by category, so the switch below
  // would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

bool is_printable(char32_t c) {
  // The plain space must pass before the switch, which rejects its whole category; a no-break
  // space is therefore not printable.
  if (c == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

std::string encode_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// UTF-8 is decoded forwards only, so the end is found by scanning on. For " a b ", begin is 1, end
// moves to 2 and then 4, and "a b" is returned. All-white text gives an empty view.
std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_char(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;  // end of the last non-white character seen
  for (std::size_t pos = begin; pos < text.size();) {
    const char32_t c = next_char(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> out;
  // npos means that no word is open, so runs of white space produce no empty parts.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t here = pos;
    if (is_white_space(next_char(text, pos))) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  // A word reaching the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_char(text, pos));
  return out;
}

namespace {

bool is_cased(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      return false;
  }
}

// The marks listed first include punctuation, such as the apostrophe and full stop, that the
// category switch would not catch.
bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case U'\'': case U'.': case U':': case U'^': case U'`': case 0xb7: case 0x2018: case 0x2019:
    case 0x2024: case 0xfe52: case 0xfe55: case 0xff07: case 0xff0e: case 0xff1a:
      return true;
    default:
      break;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return false;
  }
}

// A capital sigma ends a word when a cased letter comes before it and none after it (case-
// ignorable characters in between are skipped).
bool is_final_sigma(const std::u32string& cps, std::size_t i) {
  bool before = false;
  // The decrement in the condition starts the scan at i - 1 and skips the loop when i is 0.
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(cps[j])) continue;
    before = is_cased(cps[j]);
    break;
  }
  if (!before) return false;
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  // Only ignorable characters, or none, follow: the sigma in "ΟΣ." is final.
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  // The whole text is decoded first because the sigma rule looks at neighbours on both sides.
  const std::u32string cps = decode_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == 0x130) {
      // The one unconditional lower-case mapping to two code points.
      out += "i\xcc\x87";
    } else if (cp == 0x3a3 && is_final_sigma(cps, i)) {
      // U+03C2 is the word-final small sigma; any other capital sigma takes the simple mapping
      // below.
      out += encode_utf8(0x3c2);
    } else {
      out += encode_utf8(
          static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
  }
  return out;
}

// Letters and numbers of every script count, but combining marks do not.
bool is_alphanumeric(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool is_control(char32_t cp) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_CC;
}

// Narrower than is_white_space: tab and line feed are controls here, not separators.
bool is_space_separator(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

// Stops at the first undecodable sequence; empty text is valid.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// Valid text comes back unchanged, while each bad byte grows to the three bytes of U+FFFD, so the
// reserved size is only a starting point.
std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) append_utf8(out, next_char(text, pos));
  return out;
}

}  // namespace velmar::text
