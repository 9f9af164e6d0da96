/*
 * Pins the application's constants, the exact text of the page's policy and the decisions on
 * opening URLs, mostly as tables of input and expected result.
 */
#include "context.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmar::shell {
namespace {

TEST(Context, IdentityAndWindow) {
  EXPECT_EQ(PRODUCT_NAME, "Velmar Librarian");
  EXPECT_EQ(VERSION, "1.1.2");
  EXPECT_EQ(IDENTIFIER, "app.velmarlibrarian");
  EXPECT_EQ(std::pair(WINDOW_WIDTH, WINDOW_HEIGHT), std::pair(1280, 820));
  EXPECT_EQ(std::pair(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT), std::pair(960, 600));
}

// The full texts are compared, so a changed order or blank fails as well. The second case shows
// that without a hash no blank is left behind 'self'.
TEST(Context, PolicyAdmitsOnlyTheOwnOriginAndTheHashedScript) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
       "default-src 'self'; script-src 'self' "
       "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='; "
       "style-src 'self' 'unsafe-inline'; img-src 'self' data:"},
      {"",
       "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
       "data:"},
  };
  for (const auto& [hash, policy] : cases) {
    EXPECT_EQ(content_security_policy(hash), policy);
  }
  // Resource kinds without a directive of their own, such as fonts and connections, fall under
  // default-src 'self'.
  const std::string p = content_security_policy("'sha256-x'");
  for (const char* absent : {"ipc:", "http:", "font-src", "connect-src", "'unsafe-eval'"}) {
    EXPECT_EQ(p.find(absent), std::string::npos) << absent;
  }
}

TEST(Context, OnlyMailPhoneAndWebLinksMayBeOpened) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://www.sequential.com/", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+4912345", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"HTTPS://example.org", false},
      {" https://example.org", false},
      {"https:example.org", false},
      {"javascript:alert(1)", false},
      {"velmar://app/index.html", false},
      {"ftp://example.org", false},
      {"/home/user/a.pdf", false},
      {"", false},
      {"mailto", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(url_open_allowed(url), allowed) << url;
  }
}

}  // namespace
}  // namespace velmar::shell
