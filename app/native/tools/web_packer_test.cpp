/*
 * Checks the packer's steps on small inputs, first singly and then joined in prepare_build.
 * Refusals are recognised by a phrase in the error text, and the inline-script and charset phrases
 * come back in the prepare_build cases, so rewording either error breaks two tests. The policy a
 * prepared page should carry is rebuilt here from the script's own bytes.
 */
#include "web_packer.hpp"

#include <gtest/gtest.h>

#include "context.hpp"
#include "sha256.hpp"

namespace velmar::tools {
namespace {

TEST(CheckNoInlineScript, OnlyScriptsWithASourceAreAdmitted) {
  // The bool says whether the page passes. Names count whole and in either case: scripted-panel is
  // no script and data-src is no src. The last row needs the scan to go on past a good first
  // script.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(<script type="module" crossorigin src="/assets/index-1.js"></script>)", true},
      {"<script\n  src='/assets/index-1.js'\n  type=module></script>", true},
      {"<SCRIPT SRC=/assets/index-1.js></SCRIPT>", true},
      {"<scripted-panel></scripted-panel><p>no script</p>", true},
      {"<script>alert(1)</script>", false},
      {"<SCRIPT type=\"module\">import './x.js'</SCRIPT>", false},
      {"<script type=\"importmap\">{}</script>", false},
      {R"(<script data-src="/assets/index-1.js"></script>)", false},
      {R"(<script src="/assets/index-1.js"></script><script>x()</script>)", false},
  };
  for (const auto& [html, admitted] : cases) {
    const auto checked = check_no_inline_script(html);
    EXPECT_EQ(checked.has_value(), admitted) << html;
    if (!checked) {
      EXPECT_NE(checked.error().find("inline script"), std::string::npos) << checked.error();
    }
  }
}

TEST(InsertPolicy, MetaGoesRightAfterTheCharsetDeclaration) {
  const std::string meta = R"(<meta http-equiv="Content-Security-Policy" content="default-src 'self'">)";
  // The quoted > in a>b must not end the viewport tag, and metadata must not count as meta
  // although it carries a charset.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<head>\n<meta charset=\"UTF-8\" />\n<title>t</title>", "<head>\n<meta charset=\"UTF-8\" />" + meta + "\n<title>t</title>"},
      {"<HEAD><META CHARSET=utf-8><TITLE>", "<HEAD><META CHARSET=utf-8>" + meta + "<TITLE>"},
      {"<meta name=\"viewport\" content=\"a>b\"><meta charset='utf-8'><link>",
       "<meta name=\"viewport\" content=\"a>b\"><meta charset='utf-8'>" + meta + "<link>"},
      {"<metadata charset=x><meta\ncharset=\"utf-8\">x", "<metadata charset=x><meta\ncharset=\"utf-8\">" + meta + "x"},
  };
  for (const auto& [html, expected] : cases) {
    const auto inserted = insert_policy(html, "default-src 'self'");
    ASSERT_TRUE(inserted) << html;
    EXPECT_EQ(*inserted, expected);
  }
}

TEST(InsertPolicy, AttributeTextIsEscapedAndAMissingCharsetIsRefused) {
  const auto escaped = insert_policy("<meta charset=\"utf-8\">", "a\"b&c");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, R"(<meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="a&quot;b&amp;c">)");

  // The charset is absent, then merely the value of a name attribute, then in a tag that is not
  // closed and so has no end to insert after.
  for (const char* html : {"<head><title>t</title></head>", "<meta name=\"charset\" content=\"utf-8\">",
                           "<meta charset=\"utf-8\""}) {
    const auto refused = insert_policy(html, "default-src 'self'");
    ASSERT_FALSE(refused) << html;
    EXPECT_NE(refused.error().find("<meta charset>"), std::string::npos) << refused.error();
  }
}

const std::string PAGE =
    "<!doctype html><html><head><meta charset=\"UTF-8\" /><script type=\"module\" "
    "src=\"/assets/index-1.js\"></script></head><body><div id=\"app\"></div></body></html>";

TEST(PrepareBuild, ThePageCarriesThePolicyWithTheScriptHash) {
  const std::string script = "console.log('velmar');\n";
  // The results are read by index below, so the output must keep this order: style sheet, script,
  // page.
  auto prepared = prepare_build({{"/assets/index-1.css", "body{}"}, {"/assets/index-1.js", script}, {"/index.html", PAGE}});
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ(prepared->size(), 3u);
  EXPECT_EQ((*prepared)[0].bytes, "body{}");
  EXPECT_EQ((*prepared)[1].bytes, script);
  const std::string policy = shell::content_security_policy(sha256_hash_source(script));
  std::string expected = PAGE;
  // The first /> in PAGE closes the charset element, so the meta belongs two characters on from
  // where it is found.
  expected.insert(expected.find("/>") + 2, "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">");
  EXPECT_EQ((*prepared)[2].bytes, expected);
  // The comparison above would still hold if the policy function left the hash out, so its text is
  // checked directly.
  EXPECT_NE(policy.find("script-src 'self' " + sha256_hash_source(script)), std::string::npos) << policy;
}

TEST(PrepareBuild, RefusesBuildsThePolicyCannotCover) {
  struct Case {
    const char* what;
    std::vector<WebFile> files;
    std::string message;
  };
  // The page without a charset has a script with a src, so the inline-script check does not refuse
  // it first.
  const std::vector<Case> cases = {
      {"two scripts",
       {{"/assets/a-1.js", "a"}, {"/assets/b-2.js", "b"}, {"/index.html", PAGE}},
       "2 script files: /assets/a-1.js, /assets/b-2.js"},
      {"no script", {{"/assets/a-1.css", "a"}, {"/index.html", PAGE}}, "0 script files"},
      {"inline script",
       {{"/assets/index-1.js", "a"}, {"/index.html", "<meta charset=utf-8><script>go()</script>"}},
       "inline script"},
      {"no charset",
       {{"/assets/index-1.js", "a"}, {"/index.html", "<script src=/assets/index-1.js></script>"}},
       "<meta charset>"},
      {"no page", {{"/assets/index-1.js", "a"}}, "no index.html"},
  };
  for (const auto& c : cases) {
    const auto prepared = prepare_build(c.files);
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_NE(prepared.error().find(c.message), std::string::npos) << c.what << ": " << prepared.error();
  }
}

TEST(BrotliCompress, IncompressibleInputGrowsOnlyByTheBlockHeaders) {
  std::string noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 200'000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The 32-bit state wraps by design. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    noise.push_back(static_cast<char>(state >> 24));
  }
  EXPECT_LE(brotli_compress(noise).size(), noise.size() + 16);
  // Storing everything uncompressed would meet the bound above; a run of one letter shows that
  // real compression takes place.
  EXPECT_LT(brotli_compress(std::string(100'000, 'x')).size(), 100u);
}

}  // namespace
}  // namespace velmar::tools
