/*
 * Answers a page request from a table of Brotli streams. serve_asset decodes the request path,
 * looks it up by exact name, falls back to the page entry when nothing matches, decompresses the
 * entry and then derives the media type from the decompressed bytes. No state is kept between
 * calls: the result owns its bytes, while the table and the streams it views must outlive the
 * call.
 */
#include "assets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace velmar::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An HTML document opens, after white space, with one of these tags followed by a blank or ">".
bool looks_like_html(std::string_view bytes) {
  const auto start = bytes.find_first_not_of(std::string_view("\t\n\f\r ", 5));
  if (start == std::string_view::npos) return false;
  const std::string_view rest = bytes.substr(start);
  static constexpr std::array<std::string_view, 4> openers = {"<!doctype html", "<html", "<head",
                                                             "<body"};
  for (const auto opener : openers) {
    // At least one byte must follow the tag name, so a bare "<html" does not count. This also
    // keeps std::equal and rest[opener.size()] inside the text.
    if (rest.size() <= opener.size()) continue;
    const bool same = std::equal(opener.begin(), opener.end(), rest.begin(),
                                 [](char a, char b) { return a == ascii_lower(b); });
    const char after = rest[opener.size()];
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

std::string_view media_type_from_signature(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  // The four bytes after "RIFF" hold the container's size, so the form name sits at offset 8. The
  // length test comes first because substr(8, 4) throws on fewer than 8 bytes.
  if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv)
    return "image/webp";
  if (starts_with_bytes(bytes, "wOFF"sv) || starts_with_bytes(bytes, "wOF2"sv))
    return "application/font-woff";
  // The sv suffix keeps the length of 5. Read as a C string the literal would end at its first
  // byte, and an empty prefix matches every file.
  if (starts_with_bytes(bytes, "\x00\x01\x00\x00\x00"sv)) return "application/font-sfnt";
  if (looks_like_html(bytes)) return "text/html";
  return {};
}

std::string_view media_type_from_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The dot is sought behind the last slash, so "/assets.d/LICENSE" has no extension although its
  // folder name holds a dot.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  if (extension == "js") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "json") return "application/json";
  return "application/octet-stream";
}

const PackedAsset* find_asset(AssetTable table, std::string_view path) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const PackedAsset& asset) { return asset.path == path; });
  return it == table.end() ? nullptr : &*it;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%2" has size 2 and fails with 0 + 2 >= 2, while "%2F" has size 3
    // and goes on to give 2 * 16 + 15 = 47, the slash.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

std::string_view media_type_of(std::string_view path, std::string_view bytes) {
  const std::string_view by_signature = media_type_from_signature(bytes);
  return by_signature.empty() ? media_type_from_extension(path) : by_signature;
}

tl::expected<std::string, std::string> brotli_decompress(std::string_view stream) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return tl::unexpected(std::string("out of memory for the Brotli decoder"));
  std::string out;
  std::size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (;;) {
    // With no output space and no output pointer, the decoder keeps what it produces in its own
    // buffer, from which BrotliDecoderTakeOutput hands it out.
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    // Drained before the result is looked at, so the last chunk is already in `out` when success
    // returns. A size of 0 asks for as much as is ready.
    while (BrotliDecoderHasMoreOutput(state.get())) {
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(state.get(), &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return tl::unexpected(std::string("bytes after the end of the Brotli stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The whole stream was passed in at the start, so a need for more input means that it is cut
      // off.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return tl::unexpected(std::string("the Brotli stream ends early"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return tl::unexpected(
            fmt::format("the Brotli stream is broken: {}",
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
    }
  }
}

tl::expected<ServedAsset, std::string> serve_asset(AssetTable table, std::string_view request_path) {
  const PackedAsset* asset = nullptr;
  if (!request_path.empty() && request_path != "/") {
    // A malformed escape names no file, so it gets the page like any other unknown path.
    if (const auto path = percent_decode(request_path)) asset = find_asset(table, *path);
  }
  if (asset == nullptr) asset = find_asset(table, PAGE_PATH);
  if (asset == nullptr) return tl::unexpected(std::string("the web UI has no page /index.html"));
  auto bytes = brotli_decompress(asset->brotli);
  if (!bytes) return tl::unexpected(fmt::format("cannot serve {}: {}", asset->path, bytes.error()));
  // The bytes are moved in first because the type is derived from them. The entry's path is used,
  // not the request, so "/librarian" answered by the page gets the page's type.
  ServedAsset served{std::move(*bytes), {}};
  served.media_type = std::string(media_type_of(asset->path, served.bytes));
  return served;
}

}  // namespace velmar::shell
