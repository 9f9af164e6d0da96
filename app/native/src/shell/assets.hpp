#pragma once
// The web UI built into the program: each file of the UI's build is held as a Brotli stream and
// decompressed again on every request.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velmar::shell {

// One file of the table: its URL path ("/index.html", "/assets/...", as the file is named, not
// percent-encoded) and its Brotli stream.
struct PackedAsset {
  std::string_view path;
  std::string_view brotli;
};
using AssetTable = std::span<const PackedAsset>;

struct ServedAsset {
  std::string bytes;
  std::string media_type;
};

// The page that answers "" and "/" and every path that names no file.
inline constexpr std::string_view PAGE_PATH = "/index.html";

// Answers a request path as the web view gives it (may be percent-encoded) from `table`. Fails
// only when the answering entry does not decompress or the table holds no page.
tl::expected<ServedAsset, std::string> serve_asset(AssetTable table, std::string_view request_path);

// The same over the program's own table. Both are defined by the generated table (target
// velmar_web_assets), which only the program links.
tl::expected<ServedAsset, std::string> serve_asset(std::string_view request_path);
AssetTable web_assets();

// Percent-decodes a path; nothing when an escape is malformed ("%" not followed by two hex digits).
std::optional<std::string> percent_decode(std::string_view text);

// The media type of a file: from its content's signature (PNG, WebP, WOFF, WOFF2, TrueType, HTML)
// where it has one, else from the extension of `path`.
std::string_view media_type_of(std::string_view path, std::string_view bytes);

// Decompresses one Brotli stream whole; the text says why when it does not decompress.
tl::expected<std::string, std::string> brotli_decompress(std::string_view stream);

}  // namespace velmar::shell
