#pragma once
// Turns the UI's build folder into the program's asset table: the page gets its policy as a
// meta element, every file becomes a Brotli stream, and the table is written as C++ source.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace velmar::tools {

struct WebFile {
  std::string path;   // URL path: "/" + the name relative to the build folder
  std::string bytes;
};

// Every regular file under `folder`, sorted by path.
tl::expected<std::vector<WebFile>, std::string> read_build_folder(const std::filesystem::path& folder);

// The page may hold no script without a src attribute: the policy admits only the hashed file.
tl::expected<void, std::string> check_no_inline_script(std::string_view html);

// Inserts <meta http-equiv="Content-Security-Policy" content="`policy`"> right after the page's
// <meta charset> element.
tl::expected<std::string, std::string> insert_policy(std::string_view html, std::string_view policy);

// The build as it is served: exactly one script file, its hash in the page's policy.
tl::expected<std::vector<WebFile>, std::string> prepare_build(std::vector<WebFile> files);

// Brotli, by default at the highest quality; input that does not shrink is stored as
// uncompressed blocks.
std::string brotli_compress(std::string_view bytes, int quality = 11);

// C++ source that defines web_assets() and serve_asset(path) over the compressed `files`.
std::string table_source(const std::vector<WebFile>& compressed);

// C++ source that defines licence_assets() over the compressed `files`: the Licences dialog's
// texts, which the program serves beside the UI's table.
std::string licence_table_source(const std::vector<WebFile>& compressed);

}  // namespace velmar::tools
