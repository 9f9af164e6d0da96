// The fixture build in testdata/ui-build, packed by the real packer when the test is built.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assets.hpp"
#include "context.hpp"
#include "temp_dir.hpp"

namespace velmar::shell {

// The generated licence table defines this function. The declaration must stay in velmar::shell
// and outside the unnamed namespace, or it would name a different function and the link would
// fail.
AssetTable licence_assets();
namespace {

namespace fs = std::filesystem;
using velmar::testing::read_file;
using velmar::testing::TempDir;
using velmar::testing::write_file;

const fs::path FIXTURE = VELMAR_FIXTURE_DIR;
const fs::path LICENCE_FIXTURE = VELMAR_FIXTURE_LICENCE_DIR;

// Keys are "/" plus the relative path with forward slashes, the form read_build_folder gives its
// files. The map also orders them as the packer's sort does, so key lists can be compared element
// by element.
std::map<std::string, std::string> fixture_files(const fs::path& folder = FIXTURE) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files["/" + entry.path().lexically_relative(folder).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

// Escapes every byte but the slash, even letters that need no escape: "/a.js" becomes
// "/%61%2E%6A%73". The cast keeps bytes above 0x7f from being formatted as negative numbers.
std::string encode_every_byte(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '/') out.push_back(c);
    else out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

// Collects the standard output of a shell command. The result is empty if the pipe cannot be
// opened, and the exit status is not reported, so a failed command shows only in its text.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The hash source computed by openssl, independently of the packer's own SHA-256.
std::string openssl_hash_source(const fs::path& file) {
  // The first openssl writes the 32 raw digest bytes, not hex; -A keeps the Base64 on one line.
  std::string digest = run(fmt::format("openssl dgst -sha256 -binary '{}' | openssl base64 -A", file.string()));
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
  return "'sha256-" + digest + "'";
}

TEST(PackedAssets, EveryFileIsServedByteForByte) {
  const auto files = fixture_files();
  std::vector<std::string> keys;
  for (const auto& asset : web_assets()) keys.emplace_back(asset.path);
  std::vector<std::string> expected_keys;
  for (const auto& [path, bytes] : files) expected_keys.push_back(path);
  // Compares order as well as content, since the packer sorts by path.
  EXPECT_EQ(keys, expected_keys);

  for (const auto& [path, bytes] : files) {
    // The packer inserts the policy into the page, so its bytes differ from the fixture's; a test
    // below compares it piece by piece.
    if (path == "/index.html") continue;
    // The plain and the fully escaped form must reach the same file, which shows that the lookup
    // decodes the request.
    for (const std::string& request : {path, encode_every_byte(path)}) {
      auto served = serve_asset(request);
      ASSERT_TRUE(served) << request << ": " << served.error();
      EXPECT_TRUE(served->bytes == bytes) << request;
    }
  }
}

TEST(PackedAssets, MediaTypesOfTheBuild) {
  // The keys are request paths, not file names: %40 stands for the @ in the packed key
  // "/assets/icon@2x-5c8e1f3a.png", and "/" asks for the page.
  const std::map<std::string, std::string> expected = {
      {"/", "text/html"},
      {"/assets/index-3f2a9c1d.js", "text/javascript"},
      {"/assets/index-b7e4d2a0.css", "text/css"},
      {"/assets/icon%402x-5c8e1f3a.png", "image/png"},
      {"/assets/noise-9d0c7b6e.woff2", "application/font-woff"},
      {"/assets/a%20b-1234abcd.svg", "image/svg+xml"},
  };
  for (const auto& [request, media_type] : expected) {
    auto served = serve_asset(request);
    ASSERT_TRUE(served) << request;
    EXPECT_EQ(served->media_type, media_type) << request;
  }
}

TEST(PackedAssets, ThePageCarriesThePolicyRightAfterItsCharset) {
  const std::string original = read_file(FIXTURE / "index.html");
  const std::string charset = "<meta charset=\"UTF-8\" />";
  // Offset just past the charset tag, where insert_policy adds its element. The assertion that
  // follows stops the test if the tag was not found and this sum means nothing.
  const auto at = original.find(charset) + charset.size();
  ASSERT_NE(original.find(charset), std::string::npos);

  auto served = serve_asset("/");
  ASSERT_TRUE(served);
  const std::string& page = served->bytes;
  ASSERT_GT(page.size(), original.size());
  const std::size_t added = page.size() - original.size();
  // Equal text before this offset and after the added bytes proves a single insertion, with the
  // rest of the page untouched.
  EXPECT_EQ(page.substr(0, at), original.substr(0, at));
  EXPECT_EQ(page.substr(at + added), original.substr(at));

  const std::string hash = openssl_hash_source(FIXTURE / "assets/index-3f2a9c1d.js");
  // Base64 writes 4 characters for each started group of 3 bytes: 32 bytes make 11 groups, so 44
  // characters. Missing openssl output stops the test here.
  ASSERT_EQ(hash.size(), std::string("'sha256-'").size() + 44) << hash;
  const std::string policy = content_security_policy(hash);
  // The packer escapes & and quotation marks in the attribute, so this unescaped comparison holds
  // as long as the policy contains neither.
  EXPECT_EQ(page.substr(at, added),
            fmt::format(R"(<meta http-equiv="Content-Security-Policy" content="{}">)", policy));
  EXPECT_NE(policy.find("script-src 'self' " + hash + ";"), std::string::npos) << policy;
  const auto style = policy.find("style-src");
  ASSERT_NE(style, std::string::npos);
  // Cuts out one directive, up to its semicolon or to the end of the policy, so that the script
  // hash elsewhere cannot match. Under CSP a hash or nonce in style-src makes browsers disregard
  // 'unsafe-inline' there.
  const std::string style_directive = policy.substr(style, policy.find(';', style) - style);
  EXPECT_EQ(style_directive.find("sha256-"), std::string::npos) << style_directive;
  EXPECT_EQ(style_directive.find("nonce-"), std::string::npos) << style_directive;
}

struct PackerRun {
  // The packer's exit code, or -1 if it did not exit normally.
  int status;
  std::string error;
  bool output_exists;
};

PackerRun run_packer(const TempDir& dir, std::string_view option = "") {
  const fs::path output = dir / "out.cpp";
  // Planted so that a missing output after a refusal proves the packer removed the old table.
  write_file(output, "// a table from an earlier build\n");
  // The option is left unquoted on purpose: when empty it vanishes in the shell, leaving argc at
  // 3. Quoted, it would arrive as an empty argument and bring up the usage error.
  const int status = std::system(fmt::format("'{}' {} '{}' '{}' 2>'{}'", VELMAR_PACKER, option, (dir / "ui").string(),
                                             output.string(), (dir / "stderr").string())
                                     .c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "stderr"), fs::exists(output)};
}

TEST(PackedAssets, PackerRefusesBuildsThePolicyCannotCover) {
  const std::string script_tag = R"(<script type="module" src="/assets/index-1.js"></script>)";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string message;
  };
  // prepare_build counts the script files, then looks for inline scripts, then for the charset.
  // Each case passes the checks before the one it breaks, so the expected message is the one that
  // appears.
  const std::vector<Case> cases = {
      {"inline script",
       {{"index.html", "<meta charset=\"UTF-8\" />" + script_tag + "<script>start()</script>"},
        {"assets/index-1.js", "x"}},
       "inline script"},
      {"two scripts",
       {{"index.html", "<meta charset=\"UTF-8\" />" + script_tag},
        {"assets/index-1.js", "x"},
        {"assets/vendor-2.js", "y"}},
       "2 script files"},
      {"no charset", {{"index.html", script_tag}, {"assets/index-1.js", "x"}}, "<meta charset>"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    fs::create_directories(dir / "ui/assets");
    for (const auto& [name, bytes] : c.files) write_file(dir / "ui" / name, bytes);
    const PackerRun result = run_packer(dir);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << c.what << ": " << result.error;
    EXPECT_FALSE(result.output_exists) << c.what;
  }
}

TEST(PackedAssets, PackerWritesATableForAGoodBuild) {
  const TempDir dir;
  fs::copy(FIXTURE, dir / "ui", fs::copy_options::recursive);
  const PackerRun result = run_packer(dir);
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.error, "");
  const std::string source = read_file(dir / "out.cpp");
  EXPECT_NE(source.find("AssetTable web_assets()"), std::string::npos);
  // append_literal leaves @ as it is, so the path can be searched for as plain text.
  EXPECT_NE(source.find(R"("/assets/icon@2x-5c8e1f3a.png")"), std::string::npos);
  EXPECT_EQ(source.find("licence_assets"), std::string::npos);
}

TEST(PackedAssets, TheLicenceTextsAreATableOfTheirOwn) {
  const auto files = fixture_files(LICENCE_FIXTURE);
  ASSERT_EQ(files.size(), 1u);
  const auto& [path, bytes] = *files.begin();
  ASSERT_EQ(path, "/licences.json");
  std::vector<std::string> keys;
  for (const auto& asset : licence_assets()) keys.emplace_back(asset.path);
  EXPECT_EQ(keys, std::vector<std::string>{path});

  auto served = serve_asset(licence_assets(), path);
  ASSERT_TRUE(served) << served.error();
  EXPECT_TRUE(served->bytes == bytes);
  EXPECT_EQ(served->media_type, "application/json");
  // Not in the UI's table, whose lookup answers the page for it.
  auto page = serve_asset(path);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->media_type, "text/html");
}

TEST(PackedAssets, PackerPacksLicenceTextsWithoutAPage) {
  {
    const TempDir dir;
    fs::copy(LICENCE_FIXTURE, dir / "ui", fs::copy_options::recursive);
    const PackerRun result = run_packer(dir, "--licences");
    EXPECT_EQ(result.status, 0) << result.error;
    const std::string source = read_file(dir / "out.cpp");
    EXPECT_NE(source.find("AssetTable licence_assets()"), std::string::npos);
    EXPECT_NE(source.find(R"("/licences.json")"), std::string::npos);
    // The UI's table defines web_assets and the one-argument serve_asset. A second definition here
    // would clash when both tables are linked into one program.
    EXPECT_EQ(source.find("web_assets"), std::string::npos);
    EXPECT_EQ(source.find("serve_asset"), std::string::npos);
  }
  // Nothing to pack, or no folder: the texts were not made, and no table stands in for them.
  for (const bool folder : {true, false}) {
    const TempDir dir;
    // An empty folder is read without error and then refused by main; a missing one is already
    // refused by read_build_folder, hence the two messages.
    if (folder) fs::create_directories(dir / "ui");
    const PackerRun result = run_packer(dir, "--licences");
    EXPECT_EQ(result.status, 1) << folder;
    EXPECT_NE(result.error.find(folder ? "holds no licence texts" : "is not a folder"), std::string::npos)
        << result.error;
    EXPECT_FALSE(result.output_exists) << folder;
  }
}

}  // namespace
}  // namespace velmar::shell
