/*
 * Builds PDF syntax as text in memory. The free functions turn floats, byte strings and object
 * numbers into PDF tokens, Content joins such tokens into drawing operators, and Document wraps
 * finished bodies and streams as numbered objects. Document notes the byte position of each object
 * as it is written, and finish() turns those positions into the cross-reference table, so objects
 * must come in the order 1, 2, 3 and so on, before one last call of finish().
 */
#include "pdf_writer.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include "velmar/core/text.hpp"

namespace velmar::sheet::pdf {

namespace {

// Moves the decimal point of "d.ddd" (sign removed) by `exp` places, padding with zeros.
std::string plain_from_scientific(std::string_view mantissa, int exp) {
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The value is 0.<digits> × 10^(exp + 1).
  const int point = exp + 1;
  std::string out;
  // For "2.5" and -5 the digits are "25" and point is -4: "0.", four zeros, "25", giving 0.000025.
  if (point <= 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // For "1.5" and 10, point is 11 and two digits are at hand, so nine zeros follow: 15000000000.
    out = digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  // Trailing zeros after the point say nothing.
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace

std::string number(float v) {
  // PDF has no notation for infinity or NaN, so they must not reach the formatter.
  if (!std::isfinite(v) || v == 0.0f) return "0";  // also turns -0 into 0
  std::string s = fmt::format("{}", v);  // shortest text that reads back as the same float
  const auto e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  const bool negative = s.front() == '-';
  std::string_view mantissa(s);
  mantissa = mantissa.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  // atoi reads the sign and skips leading zeros, so "e-05" gives -5 and "e+20" gives 20.
  const int exp = std::atoi(s.c_str() + e + 1);
  return (negative ? "-" : "") + plain_from_scientific(mantissa, exp);
}

std::string literal_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '(';
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
  return out;
}

std::string hex_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2 + 2);
  out += '<';
  // char may be signed; the cast keeps the value within 0 to 255, so byte E9 gives exactly two
  // digits.
  for (char c : bytes) out += fmt::format("{:02X}", static_cast<unsigned char>(c));
  out += '>';
  return out;
}

std::string text_string(std::string_view utf8) {
  bool printable = true;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) printable = false;
  }
  if (printable) return literal_string(utf8);

  std::string utf16 = "\xFE\xFF";
  auto unit = [&](std::uint32_t u) {
    utf16 += static_cast<char>((u >> 8) & 0xFF);
    utf16 += static_cast<char>(u & 0xFF);
  };
  // The loop has no step of its own: next_char must move pos forward, even over malformed bytes.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::uint32_t c = text::next_char(utf8, pos);
    if (c >= 0x10000) {
      // U+1F3B9 leaves v = F3B9: the upper ten bits, 3C, give D83C and the lower ten, 3B9, give
      // DFB9.
      const std::uint32_t v = c - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(c);
    }
  }
  return hex_string(utf16);
}

std::string ref(int object) { return fmt::format("{} 0 R", object); }

void Content::op(std::string_view text) {
  out_ += text;
  out_ += '\n';
}

void Content::begin_text() { op("BT"); }
void Content::font(std::string_view name, float size) {
  op(fmt::format("/{} {} Tf", name, number(size)));
}
void Content::move_text(float x, float y) { op(fmt::format("{} {} Td", number(x), number(y))); }
// The bytes are character codes of the current font, so the caller encodes the text first; nothing
// is converted here.
void Content::show_text(std::string_view bytes) { op(literal_string(bytes) + " Tj"); }
void Content::end_text() { op("ET"); }
void Content::fill_grey(float level) { op(number(level) + " g"); }
void Content::stroke_grey(float level) { op(number(level) + " G"); }
void Content::line_width(float width) { op(number(width) + " w"); }
void Content::move_to(float x, float y) { op(fmt::format("{} {} m", number(x), number(y))); }
void Content::line_to(float x, float y) { op(fmt::format("{} {} l", number(x), number(y))); }
void Content::stroke() { op("S"); }
void Content::rect(float x, float y, float width, float height) {
  op(fmt::format("{} {} {} {} re", number(x), number(y), number(width), number(height)));
}
void Content::fill() { op("f"); }

Document::Document() {
  // The comment of bytes above 127 tells transfer tools that the file is binary.
  out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
}

void Document::start_object(int number) {
  // Numbers are fixed by the caller; a gap or a repeat would make the table lie.
  if (number != static_cast<int>(offsets_.size()) + 1) {
    std::fprintf(stderr, "pdf: object %d written out of order\n", number);
    std::abort();
  }
  // Taken before the header is appended, so the offset points at the first digit of "<n> 0 obj".
  // The file header is 15 bytes long, which puts object 1 at offset 15.
  offsets_.push_back(out_.size());
  out_ += fmt::format("{} 0 obj\n", number);
}

void Document::object(int number, std::string_view body) {
  start_object(number);
  out_ += body;
  out_ += "\nendobj\n";
}

void Document::stream(int number, std::string_view data) {
  start_object(number);
  out_ += fmt::format("<< /Length {} >>\nstream\n", data.size());
  out_ += data;
  // The line break before "endstream" is not part of the data and so is not counted in /Length.
  out_ += "\nendstream\nendobj\n";
}

std::string Document::finish(int root, int info) {
  const std::size_t xref = out_.size();
  out_ += fmt::format("xref\n0 {}\n", offsets_.size() + 1);
  out_ += "0000000000 65535 f\r\n";
  // Readers find entry n by multiplication, so each entry must be exactly 20 bytes: ten digits,
  // the generation, the letter and a two-byte line end.
  for (std::size_t offset : offsets_) out_ += fmt::format("{:010} 00000 n\r\n", offset);
  out_ += fmt::format("trailer\n<< /Size {} /Root {} /Info {} >>\nstartxref\n{}\n%%EOF\n",
                      offsets_.size() + 1, ref(root), ref(info), xref);
  // Moves the buffer out, so the Document must not be used afterwards.
  return std::move(out_);
}

}  // namespace velmar::sheet::pdf
