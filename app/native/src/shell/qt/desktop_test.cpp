/*
 * Checks the desktop helpers mostly by passing in the values they would otherwise read from the
 * machine, so the results do not depend on who runs the tests. Where a helper reads the
 * environment itself, ScopedEnv swaps the variable for the length of a scope; where the file
 * system matters, a temporary folder stands in for it. The reveal tests run in two steps, as a
 * caller would: reveal_target tidies the path, then reveal_folder looks at the disk. The larger
 * tests are tables whose failure messages name the input.
 */
#include "desktop.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velmar::qtshell {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null `value` removes the variable for the scope, which is not the same as setting it to an
  // empty text.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv or unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left empty. Several guards in one scope
  // unwind in reverse order, so two on the same name still end at the first value.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Desktop, XdgBaseFoldersIgnoreRelativeValues) {
  EXPECT_EQ(xdg_base("/x/conf", "/home/u", ".config").value(), "/x/conf");
  EXPECT_EQ(xdg_base("rel/conf", "/home/u", ".config").value(), "/home/u/.config");
  EXPECT_EQ(xdg_base("", "/home/u", ".local/share").value(), "/home/u/.local/share");
  EXPECT_EQ(xdg_base(std::nullopt, "/home/u", ".config").value(), "/home/u/.config");
  EXPECT_FALSE(xdg_base(std::nullopt, std::nullopt, ".config"));
  // An absolute value is enough by itself: the missing home folder matters only when the fallback
  // is needed.
  EXPECT_EQ(xdg_base("/x", std::nullopt, ".config").value(), "/x");
}

TEST(Desktop, TheAppFoldersJoinTheIdentifier) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(config_folder("app.velmarlibrarian").value(), "/home/someone/.config/app.velmarlibrarian");
    EXPECT_EQ(data_folder("app.velmarlibrarian").value(),
              "/home/someone/.local/share/app.velmarlibrarian");
  }
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  ScopedEnv data("XDG_DATA_HOME", "/dat");
  EXPECT_EQ(config_folder("app.velmarlibrarian").value(), "/cfg/app.velmarlibrarian");
  EXPECT_EQ(data_folder("app.velmarlibrarian").value(), "/dat/app.velmarlibrarian");
  EXPECT_EQ(home_folder().value(), "/home/someone");
}

TEST(Desktop, TheDocumentsFolderNeedNotExist) {
  velmar::testing::TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  // With this unset, the configuration folder falls back to one under the temporary home, so an
  // inherited setting cannot decide the result.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  auto documents = documents_folder();
  ASSERT_TRUE(documents) << documents.error();
  EXPECT_EQ(documents->parent_path(), dir.path());
  EXPECT_FALSE(std::filesystem::exists(*documents));
}

TEST(Desktop, TheSessionBusIsAskedOnlyWhenItCanBeReached) {
  velmar::testing::TempDir with_socket;
  velmar::testing::TempDir with_file;
  velmar::testing::TempDir empty;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socket_path = (with_socket.path() / "bus").string();
  // Strictly less leaves room for the terminating zero that strcpy writes into the fixed array; a
  // long temporary path stops the test here.
  ASSERT_LT(socket_path.size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, socket_path.c_str());
  // bind creates the socket file, and nothing listens on it. The check for `with_socket` therefore
  // has to succeed without a connection being accepted.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // The right name with the wrong file type: finding something called "bus" is not enough.
  velmar::testing::write_file(with_file / "bus", "not a socket");

  EXPECT_TRUE(session_bus_reachable("unix:path=/run/user/0/bus", std::nullopt));
  EXPECT_TRUE(session_bus_reachable(std::nullopt, with_socket.path().string()));
  EXPECT_FALSE(session_bus_reachable(std::nullopt, with_file.path().string()));
  EXPECT_FALSE(session_bus_reachable(std::nullopt, empty.path().string()));
  EXPECT_FALSE(session_bus_reachable("", std::nullopt));
  EXPECT_FALSE(session_bus_reachable(std::nullopt, std::nullopt));
  ::close(fd);
}

TEST(Desktop, ThePortalDecidesBeforeThePalette) {
  // Each palette value contradicts the portal here: lightness 255 still gives dark under scheme 1,
  // and 0 still gives light under scheme 2.
  EXPECT_TRUE(prefers_dark(1u, 255));
  EXPECT_FALSE(prefers_dark(2u, 0));
  // Scheme 0 behaves like no answer: 40 counts as dark and 230 as light. The exact threshold
  // between them is not fixed by this test.
  EXPECT_TRUE(prefers_dark(0u, 40));
  EXPECT_FALSE(prefers_dark(0u, 230));
  EXPECT_TRUE(prefers_dark(std::nullopt, 40));
  EXPECT_FALSE(prefers_dark(std::nullopt, 230));
}

TEST(Desktop, TheDarkSchemeJoinsTheEnginesFlags) {
  struct Case {
    std::string_view given, expected;
  };
  // An existing blink switch is extended in place with a comma, since a second switch of the same
  // name would compete with the first; the flags around it keep their order.
  const Case cases[] = {
      {"", "--blink-settings=preferredColorScheme=0"},
      {"--disable-gpu", "--disable-gpu --blink-settings=preferredColorScheme=0"},
      {"--blink-settings=imagesEnabled=false --disable-gpu",
       "--blink-settings=imagesEnabled=false,preferredColorScheme=0 --disable-gpu"},
      {"--blink-settings=", "--blink-settings=preferredColorScheme=0"},
      {"--blink-settings=preferredColorScheme=1", "--blink-settings=preferredColorScheme=1"},
      {"--force-dark-mode", "--force-dark-mode"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_dark_color_scheme(c.given), c.expected) << c.given;
}

TEST(Desktop, RevealNamesThePlainItemAndTheFolderHoldingIt) {
  struct Case {
    std::string_view given, item, folder;
  };
  // A trailing "/" or "/." must go before the parent is taken: parent_path of "/home/u/doc.pdf/"
  // is "/home/u/doc.pdf", the item itself. In "/home/u/x/../doc.pdf//" the ".." cancels "x",
  // leaving "/home/u" as the folder. The root has no parent and is its own folder.
  const Case cases[] = {
      {"/home/u/Documents/backup.syx", "/home/u/Documents/backup.syx", "/home/u/Documents"},
      {"/home/u/evil.sh/", "/home/u/evil.sh", "/home/u"},
      {"/home/u/doc.pdf/.", "/home/u/doc.pdf", "/home/u"},
      {"/home/u/x/../doc.pdf//", "/home/u/doc.pdf", "/home/u"},
      {"/home/u/Prophet 12 Backups/./", "/home/u/Prophet 12 Backups", "/home/u"},
      {"/", "/", "/"},
  };
  for (const auto& c : cases) {
    auto target = reveal_target(c.given);
    ASSERT_TRUE(target) << c.given << ": " << target.error();
    EXPECT_EQ(target->item, c.item) << c.given;
    EXPECT_EQ(target->folder, c.folder) << c.given;
  }
}

TEST(Desktop, RevealRefusesARelativePath) {
  // "~" is expanded by a shell, not by the file system, so "~/evil.sh" counts as relative too.
  for (std::string_view given : {"evil.sh", "./evil.sh", "../evil.sh", "~/evil.sh", ""}) {
    auto target = reveal_target(given);
    ASSERT_FALSE(target) << given;
    EXPECT_EQ(target.error(), fmt::format("Not allowed to reveal the relative path {}", given));
  }
}

TEST(Desktop, RevealOpensOnlyAFolderTheNearestOneOnTheWayToTheItem) {
  velmar::testing::TempDir dir;
  const auto& d = dir.path();
  std::filesystem::create_directories(d / "Backups");
  velmar::testing::write_file(d / "Backups" / "before-write.syx", "");
  velmar::testing::write_file(d / "evil.sh", "#!/bin/sh\n");
  std::filesystem::create_directory_symlink(d / "Backups", d / "to-backups");
  std::filesystem::create_symlink(d / "evil.sh", d / "to-evil");
  std::filesystem::create_symlink(d / "nowhere", d / "dangling");
  struct Case {
    std::filesystem::path given, opens;
  };
  // `opens` is the folder expected. An item that is itself a folder still opens its parent, as
  // "Backups" gives `d`. Missing steps are climbed over: from "gone/deeper" up to "Backups". A
  // link to a folder is kept under its own name, and a dangling link counts as missing.
  const Case opened[] = {
      {d / "Backups" / "before-write.syx", d / "Backups"},
      {d / "Backups", d},
      {d / "evil.sh", d},
      {d / "Backups" / "gone" / "deeper" / "x.syx", d / "Backups"},
      {d / "to-backups" / "x.syx", d / "to-backups"},
      {d / "dangling" / "x", d},
      {"/", "/"},
  };
  for (const auto& c : opened) {
    auto target = reveal_target(c.given.string());
    ASSERT_TRUE(target) << c.given;
    auto folder = reveal_folder(*target);
    ASSERT_TRUE(folder) << c.given << ": " << folder.error();
    EXPECT_EQ(*folder, c.opens) << c.given;
  }
  // Here `opens` names the obstacle quoted in the error. The climb from "evil.sh/gone/x" stops at
  // "evil.sh" instead of going on to `d`, and a link to a file blocks the way under the link's
  // name.
  const Case refused[] = {
      {d / "evil.sh" / "x", d / "evil.sh"},
      {d / "evil.sh" / "gone" / "x", d / "evil.sh"},
      {d / "to-evil" / "x", d / "to-evil"},
      {"/dev/null/x", "/dev/null"},
  };
  for (const auto& c : refused) {
    auto target = reveal_target(c.given.string());
    ASSERT_TRUE(target) << c.given;
    auto folder = reveal_folder(*target);
    // The streamed `*folder` is evaluated only when the assertion fails, which is when a value is
    // there to read.
    ASSERT_FALSE(folder) << c.given << " opens " << *folder;
    EXPECT_EQ(folder.error(), fmt::format("Not allowed to reveal {}: {} is not a folder",
                                          c.given.string(), c.opens.string()));
  }
}

}  // namespace
}  // namespace velmar::qtshell
