/*
 * Runs serve_asset against small tables built in memory, whose streams are compressed here with
 * the Brotli encoder. Table owns the files and their streams and lends them out as an AssetTable,
 * so it must live as long as any request made on it. The tests compare the served bytes with the
 * originals and cover path lookup, percent-decoding, media types, large files, streams that do not
 * decompress and a table without a page.
 */
#include "assets.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace velmar::shell {
namespace {

using namespace std::string_literals;

// `size` goes in as the buffer's capacity, the encoder's upper bound for this input, and comes out
// as the stream's true length, to which the buffer is then cut.
std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table over files given as (path, bytes); keeps the streams alive.
class Table {
 public:
  explicit Table(std::vector<std::pair<std::string, std::string>> files) : files_(std::move(files)) {
    // All streams are made before the first view is taken. A later push_back could move the
    // strings, and a short string keeps its bytes inside the object, so an entry filled in the
    // same loop could be left pointing at freed memory.
    for (const auto& [path, bytes] : files_) streams_.push_back(compress(bytes));
    for (std::size_t i = 0; i < files_.size(); ++i) entries_.push_back({files_[i].first, streams_[i]});
  }
  void replace_stream(std::size_t index, std::string stream) {
    streams_[index] = std::move(stream);
    // The view must be taken again, since the assigned string may have another buffer and another
    // length. files_ stays as it was, so bytes() still gives the original content.
    entries_[index].brotli = streams_[index];
  }
  AssetTable table() const { return entries_; }
  const std::string& bytes(std::size_t index) const { return files_[index].second; }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<std::string> streams_;
  std::vector<PackedAsset> entries_;
};

const std::string PAGE =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\" /></head><body><div id=\"app\"></div></body></html>\n";

// The tests name these files by position: 0 is the page, 1 the script, 2 the PNG, 3 the SVG and 4
// to 7 the names with a stray "%". New files belong at the end. The s suffix on the PNG keeps the
// zero bytes inside the literal.
Table sample_site() {
  return Table({
      {"/index.html", PAGE},
      {"/assets/index-1a2b3c4d.js", "export const answer = 42;\n"},
      {"/assets/icon@256-0f0e0d0c.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR-icon"s},
      {"/assets/a b+c.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      // Files whose literal names look like broken escapes: a lax decoder would find them.
      {"/assets/icon%4", "literal percent four"},
      {"/assets/icon%", "literal percent"},
      {"/assets/icon%G0.png", "literal percent G0"},
      {"/assets/100%", "literal hundred percent"},
  });
}

// Uses EXPECT because ASSERT cannot return from a function that yields a value. On failure the
// text "<error>" comes back, so the caller's comparison fails too.
std::string served_bytes(AssetTable table, std::string_view request) {
  auto served = serve_asset(table, request);
  EXPECT_TRUE(served.has_value()) << request << ": " << (served ? "" : served.error());
  return served ? served->bytes : "<error>";
}

TEST(ServeAsset, RootEmptyAndUnknownPathsAnswerThePage) {
  const Table site = sample_site();
  for (const char* request : {"", "/", "/index.html", "/librarian", "librarian", "/assets/",
                              "/assets/index-1a2b3c4d", "/assets/index-1a2b3c4d.js/", "/INDEX.HTML"}) {
    auto served = serve_asset(site.table(), request);
    ASSERT_TRUE(served) << request;
    EXPECT_EQ(served->bytes, PAGE) << request;
    EXPECT_EQ(served->media_type, "text/html") << request;
  }
  // A path that does name a file gets that file, so the answers above are not just the page for
  // everything.
  EXPECT_EQ(served_bytes(site.table(), "/assets/index-1a2b3c4d.js"), site.bytes(1));
}

// Escaped slashes, dots and blanks all take part in the lookup, and "+" stays a plus. "%254" must
// become "%4" (file 4): decoding happens once, as a second pass would reject that result.
TEST(ServeAsset, PercentEncodedPathsAreDecodedWhole) {
  const Table site = sample_site();
  const std::vector<std::pair<const char*, std::size_t>> cases = {
      {"/assets/icon%40256-0f0e0d0c.png", 2},
      {"/assets/icon@256-0f0e0d0c.png", 2},
      {"%2Fassets%2Findex-1a2b3c4d.js", 1},
      {"/assets/index-1a2b3c4d%2ejs", 1},
      {"/assets/a%20b%2Bc.svg", 3},
      {"/assets/a%20b+c.svg", 3},
      {"/assets/icon%254", 4},
      {"/assets/100%25", 7},
  };
  for (const auto& [request, index] : cases) {
    EXPECT_EQ(served_bytes(site.table(), request), site.bytes(index)) << request;
  }
}

// The first four requests equal names that are in the table, so a decoder that let a bad escape
// through unchanged would find files 4 to 7. "index-1a2b3c4d.js%" would likewise find the script
// if a trailing "%" were dropped. Getting the page shows that the lookup was skipped.
TEST(ServeAsset, MalformedEscapesNameNoAsset) {
  const Table site = sample_site();
  for (const char* request : {"/assets/icon%4", "/assets/icon%", "/assets/icon%G0.png", "/assets/100%",
                              "/assets/icon%4g256-0f0e0d0c.png", "%", "%2", "/assets/index-1a2b3c4d.js%"}) {
    EXPECT_EQ(served_bytes(site.table(), request), PAGE) << request;
  }
}

TEST(ServeAsset, MediaTypeFromSignatureElseExtension) {
  struct Case {
    std::string path;
    std::string bytes;
    std::string media_type;
  };
  // Several names disagree with their content to show which one wins: PNG bytes in a ".js" file
  // are still "image/png". "sound-1.webp" is a RIFF file of another form, and "webp" is not among
  // the known extensions, so it ends as "application/octet-stream". The s suffix keeps zero bytes
  // that would otherwise end the literal.
  const std::vector<Case> cases = {
      {"/assets/icon-1.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"/assets/named-wrong.js", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"/assets/photo-1.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"/assets/sound-1.webp", "RIFF\x10\0\0\0WAVEfmt "s, "application/octet-stream"},
      {"/assets/fira-1.woff", "wOFF\0\1\0\0"s, "application/font-woff"},
      {"/assets/fira-1.woff2", "wOF2\0\1\0\0"s, "application/font-woff"},
      {"/assets/mono-1.ttf", "\0\1\0\0\0\x12\1\0"s, "application/font-sfnt"},
      {"/assets/open-1.otf", "OTTO\0\x12\1\0"s, "application/octet-stream"},
      {"/assets/short-1.png", "\x89PNG"s, "application/octet-stream"},
      {"/assets/upper.txt", "<!DOCTYPE HTML>\n<html>"s, "text/html"},
      {"/assets/lead.txt", " \r\n\t<html lang=\"en\">"s, "text/html"},
      {"/assets/head.txt", "<head>"s, "text/html"},
      {"/assets/not-html.txt", "<htmlx>"s, "application/octet-stream"},
      {"/assets/index-1.js", "<html>"s, "text/html"},
      {"/assets/index-1a2b3c4d.js", "import x from './y.js';"s, "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "@font-face{}"s, "text/css"},
      {"/assets/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "image/svg+xml"},
      {"/assets/data.json", "{}"s, "application/json"},
      {"/assets/readme.txt", "text"s, "application/octet-stream"},
      {"/assets.d/LICENSE", "text"s, "application/octet-stream"},
      {"/assets/empty.css", ""s, "text/css"},
  };
  std::vector<std::pair<std::string, std::string>> files = {{"/index.html", PAGE}};
  for (const auto& c : cases) files.emplace_back(c.path, c.bytes);
  const Table site(files);
  for (const auto& c : cases) {
    auto served = serve_asset(site.table(), c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->bytes, c.bytes) << c.path;
    EXPECT_EQ(served->media_type, c.media_type) << c.path;
  }
}

TEST(ServeAsset, LargeFilesDecompressWholeOnEveryRequest) {
  // Text and noise mixed, larger than the decoder's internal buffers.
  std::mt19937 random(7);
  std::string bytes;
  // Each round adds 61 bytes of text and 40 of noise, so the loop stops after 29703 rounds at
  // 3000003 bytes. The constant seed makes them the same on each run.
  while (bytes.size() < 3'000'000) {
    bytes += "function patch_row(slot, name) { return `${slot} ${name}`; }\n";
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(random()));
  }
  const Table site({{"/index.html", PAGE}, {"/assets/big.js", bytes}});
  for (int request = 0; request < 2; ++request) {
    auto served = serve_asset(site.table(), "/assets/big.js");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bytes.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes; the size check
    // before it gives a readable number.
    EXPECT_TRUE(served->bytes == bytes);
  }
}

TEST(ServeAsset, BrokenStreamsFailTheRequest) {
  Table site({{"/index.html", PAGE}, {"/assets/a.js", std::string(5000, 'a') + "tail"}});
  const std::string good = compress(site.bytes(1));
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"truncated", good.substr(0, good.size() - 1)},
      {"empty", ""},
      {"trailing bytes", good + "x"},
      {"garbage", "\xff\xff\xff\xff\xff\xff\xff\xff"},
  };
  // Only entry 1 is replaced, which is why the page can still be served each time. The error must
  // hold the path that serve_asset puts in front of the decoder's text.
  for (const auto& [what, stream] : broken) {
    site.replace_stream(1, stream);
    auto served = serve_asset(site.table(), "/assets/a.js");
    ASSERT_FALSE(served) << what;
    EXPECT_NE(served.error().find("/assets/a.js"), std::string::npos) << served.error();
    // The page itself is still served.
    EXPECT_EQ(served_bytes(site.table(), "/"), PAGE) << what;
  }
}

// A missing page matters only to requests that need it: the named script is still served, while
// the malformed "%zz" fails like an unknown path.
TEST(ServeAsset, TableWithoutPageFailsForUnknownPaths) {
  const Table site(std::vector<std::pair<std::string, std::string>>{{"/assets/a.js", "a"}});
  EXPECT_EQ(served_bytes(site.table(), "/assets/a.js"), "a");
  for (const char* request : {"/", "", "/nothing", "%zz"}) {
    auto served = serve_asset(site.table(), request);
    ASSERT_FALSE(served) << request;
    EXPECT_FALSE(served.error().empty());
  }
}

}  // namespace
}  // namespace velmar::shell
