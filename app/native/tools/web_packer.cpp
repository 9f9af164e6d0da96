#include "web_packer.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "context.hpp"
#include "sha256.hpp"

namespace velmar::tools {

namespace fs = std::filesystem;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

struct Tag {
  std::size_t begin = 0;  // at "<"
  std::size_t end = 0;    // just after ">"
  std::vector<std::pair<std::string, std::string>> attributes;  // names lower-cased

  bool has(std::string_view name) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const auto& attribute) { return attribute.first == name; });
  }
};

// The next start tag named `name` (lower case) at or after `from`.
std::optional<Tag> next_tag(std::string_view html, std::string_view name, std::size_t from) {
  const std::string low = lowered(html);
  const std::string opener = "<" + std::string(name);
  for (std::size_t at = low.find(opener, from); at != std::string::npos; at = low.find(opener, at + 1)) {
    const std::size_t after = at + opener.size();
    if (after < html.size() && !is_space(html[after]) && html[after] != '>' && html[after] != '/') continue;
    Tag tag{at, 0, {}};
    std::size_t i = after;
    while (i < html.size()) {
      while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
      if (i >= html.size()) break;
      if (html[i] == '>') {
        tag.end = i + 1;
        return tag;
      }
      const std::size_t name_begin = i;
      while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
      std::string attribute = lowered(html.substr(name_begin, i - name_begin));
      std::string value;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && is_space(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          const char quote = html[i];
          const std::size_t close = html.find(quote, i + 1);
          if (close == std::string_view::npos) return std::nullopt;
          value = std::string(html.substr(i + 1, close - i - 1));
          i = close + 1;
        } else {
          const std::size_t value_begin = i;
          while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
          value = std::string(html.substr(value_begin, i - value_begin));
        }
      }
      tag.attributes.emplace_back(std::move(attribute), std::move(value));
    }
    return std::nullopt;  // the tag never closes
  }
  return std::nullopt;
}

std::string html_attribute_text(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  return out;
}

// A C++ string literal of any bytes, split over lines. Octal escapes always take three digits, so
// a digit that follows one is never read into it.
void append_literal(std::string& out, std::string_view bytes) {
  static constexpr std::size_t line_width = 96;
  std::size_t column = 0;
  out += '"';
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (column >= line_width) {
      out += "\"\n    \"";
      column = 0;
    }
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(c);
      column += 1;
    } else {
      out += fmt::format("\\{:03o}", u);
      column += 4;
    }
  }
  out += '"';
}

}  // namespace

tl::expected<std::vector<WebFile>, std::string> read_build_folder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    return tl::unexpected(fmt::format("{} is not a folder", folder.string()));
  }
  std::vector<WebFile> files;
  fs::recursive_directory_iterator it(folder, error);
  if (error) return tl::unexpected(fmt::format("cannot list {}: {}", folder.string(), error.message()));
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) return tl::unexpected(fmt::format("cannot list {}: {}", folder.string(), error.message()));
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) return tl::unexpected(fmt::format("cannot read {}", it->path().string()));
    files.push_back({"/" + it->path().lexically_relative(folder).generic_string(), std::move(bytes)});
  }
  if (error) return tl::unexpected(fmt::format("cannot list {}: {}", folder.string(), error.message()));
  std::sort(files.begin(), files.end(), [](const WebFile& a, const WebFile& b) { return a.path < b.path; });
  return files;
}

tl::expected<void, std::string> check_no_inline_script(std::string_view html) {
  for (auto tag = next_tag(html, "script", 0); tag; tag = next_tag(html, "script", tag->end)) {
    if (!tag->has("src")) {
      return tl::unexpected(fmt::format(
          "index.html has an inline script (at byte {}); the page's policy admits only the one "
          "script file, so move the code into it",
          tag->begin));
    }
  }
  return {};
}

tl::expected<std::string, std::string> insert_policy(std::string_view html, std::string_view policy) {
  for (auto tag = next_tag(html, "meta", 0); tag; tag = next_tag(html, "meta", tag->end)) {
    if (!tag->has("charset")) continue;
    std::string out(html.substr(0, tag->end));
    out += fmt::format(R"(<meta http-equiv="Content-Security-Policy" content="{}">)",
                       html_attribute_text(policy));
    out += html.substr(tag->end);
    return out;
  }
  return tl::unexpected(std::string("index.html has no <meta charset> element to put the policy after"));
}

tl::expected<std::vector<WebFile>, std::string> prepare_build(std::vector<WebFile> files) {
  const auto page = std::find_if(files.begin(), files.end(),
                                 [](const WebFile& file) { return file.path == "/index.html"; });
  if (page == files.end()) return tl::unexpected(std::string("the UI build has no index.html"));

  std::vector<const WebFile*> scripts;
  for (const auto& file : files) {
    if (file.path.size() > 3 && file.path.ends_with(".js")) scripts.push_back(&file);
  }
  if (scripts.size() != 1) {
    std::string names;
    for (const auto* script : scripts) names += (names.empty() ? "" : ", ") + script->path;
    return tl::unexpected(fmt::format(
        "the UI build has {} script files{}{}; the page's policy admits exactly one", scripts.size(),
        names.empty() ? "" : ": ", names));
  }
  if (auto checked = check_no_inline_script(page->bytes); !checked) return tl::unexpected(checked.error());
  const std::string policy = shell::content_security_policy(sha256_hash_source(scripts.front()->bytes));
  auto with_policy = insert_policy(page->bytes, policy);
  if (!with_policy) return tl::unexpected(with_policy.error());
  page->bytes = std::move(*with_policy);
  return files;
}

std::string brotli_compress(std::string_view bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  // Only an allocation failure makes this fail; the tool then has nothing sensible to do.
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
    std::abort();
  }
  out.resize(size);
  return out;
}

namespace {

// The entries of a table named `function`, each an array of its own.
std::string table_entries(const std::vector<WebFile>& compressed, std::string_view function) {
  std::string out;
  for (std::size_t i = 0; i < compressed.size(); ++i) {
    out += fmt::format("constexpr char asset_{}[] =\n    ", i);
    append_literal(out, compressed[i].bytes);
    out += ";\n\n";
  }
  out += "constexpr PackedAsset table[] = {\n";
  for (std::size_t i = 0; i < compressed.size(); ++i) {
    out += "    {";
    append_literal(out, compressed[i].path);
    out += fmt::format(", {{asset_{0}, sizeof asset_{0} - 1}}}},\n", i);
  }
  if (compressed.empty()) out += "    {\"\", \"\"},\n";
  out += "};\n\n}  // namespace\n\n";
  out += fmt::format("AssetTable {}() {{ return AssetTable(table, {}); }}\n\n", function, compressed.size());
  return out;
}

}  // namespace

std::string table_source(const std::vector<WebFile>& compressed) {
  std::string out =
      "// The web UI's files as Brotli streams, written by velmar_pack_assets. Do not edit.\n"
      "#include \"assets.hpp\"\n\nnamespace velmar::shell {\n\nnamespace {\n\n";
  out += table_entries(compressed, "web_assets");
  out +=
      "tl::expected<ServedAsset, std::string> serve_asset(std::string_view request_path) {\n"
      "  return serve_asset(web_assets(), request_path);\n}\n\n}  // namespace velmar::shell\n";
  return out;
}

std::string licence_table_source(const std::vector<WebFile>& compressed) {
  std::string out =
      "// The Licences dialog's texts as Brotli streams, written by velmar_pack_assets. Do not edit.\n"
      "#include \"assets.hpp\"\n\nnamespace velmar::shell {\n\nAssetTable licence_assets();\n\n"
      "namespace {\n\n";
  out += table_entries(compressed, "licence_assets");
  out += "}  // namespace velmar::shell\n";
  return out;
}

}  // namespace velmar::tools
