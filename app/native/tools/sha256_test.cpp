/*
 * Checks the packer's SHA-256 and Base64 against fixed results, and the digest also against the
 * system's openssl. Both digests are compared as lower-case hex text, so the openssl command must
 * be available to the shell.
 */
#include "sha256.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velmar::tools {
namespace {

// Two digits a byte, with leading zeros kept, so a digest is 64 characters.
std::string hex(const std::array<std::uint8_t, 32>& digest) {
  std::string out;
  for (const auto byte : digest) out += fmt::format("{:02x}", byte);
  return out;
}

// The digest as the system's openssl computes it.
std::string openssl_hex(const std::string& bytes) {
  const velmar::testing::TempDir dir;
  const auto path = dir / "message";
  velmar::testing::write_file(path, bytes);
  std::string out;
  if (FILE* pipe = popen(fmt::format("openssl dgst -sha256 -r '{}'", path.string()).c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  // With -r the digest comes first and the file name after it. If openssl gave nothing, the short
  // text fails the comparison.
  return out.substr(0, 64);
}

TEST(Sha256, PublishedVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(hex(sha256(message)), digest) << message.size() << " bytes";
  }
}

TEST(Sha256, LengthsAroundThePaddingBoundariesMatchOpenssl) {
  // Padding adds at least 9 bytes: a marker and an 8-byte length. So 55 bytes just fill a 64-byte
  // block, while 56 need a second; 119 and 120 repeat this one block later.
  for (const std::size_t size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
    std::string message;
    // Gives 7, 138, 13 and so on, which includes bytes above 0x7f.
    for (std::size_t i = 0; i < size; ++i) message.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    EXPECT_EQ(hex(sha256(message)), openssl_hex(message)) << size << " bytes";
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  // The last case yields the values 62, 63, 62, 63, the alphabet's two non-alphanumeric
  // characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << bytes;
}

TEST(Sha256, HashSourceHasThePolicyForm) {
  // The "abc" digest from above, in Base64: its first bytes ba 78 16 give "ungW".
  EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
}  // namespace velmar::tools
