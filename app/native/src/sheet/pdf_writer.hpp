#pragma once
// A small writer of PDF files: object and stream syntax, numbers and strings, the
// cross-reference table and the trailer. It knows nothing of bank sheets.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::sheet::pdf {

// A real number as the shortest decimal text that reads back as the same 32-bit float, in
// plain notation (never an exponent): 14.6f gives "14.6", 72.0f gives "72".
std::string number(float v);

// A literal string "( … )": "(", ")" and "\" are escaped, every other byte is written as it is.
std::string literal_string(std::string_view bytes);

// A hexadecimal string "< … >" of the bytes, two upper-case digits each.
std::string hex_string(std::string_view bytes);

// A text string outside page content: printable ASCII as a literal string, any other text as
// UTF-16BE with the byte-order mark FE FF, in hexadecimal. Bytes that are not UTF-8 count as
// U+FFFD.
std::string text_string(std::string_view utf8);

// An indirect reference "<n> 0 R".
std::string ref(int object);

// The operators of one page's content stream, one operator per line.
class Content {
 public:
  void begin_text();                              // BT
  void font(std::string_view name, float size);   // /<name> <size> Tf
  void move_text(float x, float y);               // <x> <y> Td
  void show_text(std::string_view bytes);         // (<bytes>) Tj
  void end_text();                                // ET
  void fill_grey(float level);                    // <level> g
  void stroke_grey(float level);                  // <level> G
  void line_width(float width);                   // <width> w
  void move_to(float x, float y);                 // <x> <y> m
  void line_to(float x, float y);                 // <x> <y> l
  void stroke();                                  // S
  void rect(float x, float y, float width, float height);  // <x> <y> <w> <h> re
  void fill();                                    // f

  const std::string& bytes() const { return out_; }

 private:
  void op(std::string_view text);
  std::string out_;
};

// One PDF 1.7 file built in memory. Objects are written with consecutive numbers from 1 in
// the order of the calls; generation numbers are always 0.
class Document {
 public:
  Document();

  // "<n> 0 obj", the body (a dictionary or any other object), "endobj".
  void object(int number, std::string_view body);
  // A stream object holding the data without any filter.
  void stream(int number, std::string_view data);

  // Appends the cross-reference table and the trailer and gives the whole file.
  std::string finish(int root, int info);

 private:
  void start_object(int number);

  std::string out_;
  std::vector<std::size_t> offsets_;  // offsets_[n - 1] is where object n starts
};

}  // namespace velmar::sheet::pdf
