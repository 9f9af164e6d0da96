/*
 * Finds the SysEx messages in a file's bytes, parses each one and counts the bytes that belong to
 * none. Both counting and splitting rest on the same span search, so they agree on what is a
 * message. A span that fails to parse is kept with its bytes and its error. File names for
 * exported programs are also made here.
 */
#include "velmar/core/syx.hpp"

#include <utility>

#include <fmt/format.h>

#include "velmar/core/text.hpp"

namespace velmar::core {

namespace {

// The complete F0..F7 runs as [begin, end) positions, in file order.
std::vector<std::pair<std::size_t, std::size_t>> find_spans(std::span<const std::uint8_t> bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // No index can reach this value, so it can stand for "no span open".
  constexpr std::size_t closed = static_cast<std::size_t>(-1);
  std::size_t open = closed;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == SYSEX_START) {
      open = i;  // an earlier unfinished span is given up
    } else if (bytes[i] == SYSEX_END && open != closed) {
      // The end is one past F7. In F0 01 2A F0 01 2A 06 F7 the second F0 restarts the span, giving
      // [3, 8). An F7 with no open span is passed over.
      spans.emplace_back(open, i + 1);
      open = closed;
    }
  }
  return spans;
}

}  // namespace

std::size_t bytes_outside_messages(std::span<const std::uint8_t> bytes) {
  std::size_t inside = 0;
  for (const auto& [begin, end] : find_spans(bytes)) inside += end - begin;
  return bytes.size() - inside;
}

std::vector<SyxItem> split_syx(std::span<const std::uint8_t> bytes) {
  return split_syx_with_outside(bytes).items;
}

SyxSplit split_syx_with_outside(std::span<const std::uint8_t> bytes) {
  // Spans are found first and parsed after, so the walk itself copies nothing.
  const auto spans = find_spans(bytes);
  SyxSplit split;
  split.items.reserve(spans.size());
  std::size_t inside = 0;
  for (const auto& [begin, end] : spans) {
    // Counted before parsing, so a rejected message is still inside. Spans never overlap, so the
    // sum cannot exceed the file size.
    inside += end - begin;
    const auto span = bytes.subspan(begin, end - begin);
    auto parsed = parse_message(span);
    if (parsed) {
      split.items.emplace_back(SyxParsed{std::move(*parsed)});
    } else {
      // The bytes are copied, since span only views the caller's buffer.
      split.items.emplace_back(
          SyxRejected{Bytes(span.begin(), span.end()), std::move(parsed.error())});
    }
  }
  split.outside = bytes.size() - inside;
  return split;
}

std::string export_file_name(const std::optional<Location>& location, const Program& program) {
  std::string prefix = "edit";
  if (location) {
    prefix = fmt_location(*location);
    for (char& c : prefix) {
      if (c == ':') c = '-';
    }
  }
  std::string name = program_name(program);
  // Each byte outside the kept set becomes an underscore, so "Pad/Str:" gives "Pad_Str_".
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  // Trims the ends only, so double spaces inside a name stay. The view points into name, which
  // must outlive it.
  const std::string_view safe = text::trim_space(name);
  if (safe.empty()) return prefix + ".syx";
  return fmt::format("{} {}.syx", prefix, safe);
}

}  // namespace velmar::core
