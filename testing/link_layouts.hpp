#pragma once
// Saving a user's file through symbolic links: the layouts every such writer is tried with, and
// the check that a save lands in the file the link finally names, keeps the links, and leaves
// every other file in both folders as it was. Header-only: it needs GoogleTest.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "folder_flags.hpp"
#include "temp_dir.hpp"

namespace velmar::testing {

// One save to try: `at` is the path the program writes (its folder exists, nothing is at it
// yet); `save` runs the save and answers its error text, or nothing (also for a save that
// reports no errors at all).
struct LinkSave {
  std::filesystem::path at;
  std::function<std::optional<std::string>()> save;
};

namespace link_layouts {

namespace fs = std::filesystem;

// Every entry below `root`, by its relative path: a file's bytes, a link's text after "-> ",
// a folder as "<folder>". Links are not followed.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "<folder>";
    } else {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

enum class Kind { Absolute, Relative, TwoSteps, Dangling, Loop, FileForFolder, ReadOnlyFolder };

struct Layout {
  const char* name;
  Kind kind;
  int error;  // 0: the save must land in the target; else the errno of the refusal
};

constexpr Layout layouts[] = {
    {"absolute link", Kind::Absolute, 0},
    {"relative link", Kind::Relative, 0},
    {"link to a link", Kind::TwoSteps, 0},
    {"dangling link", Kind::Dangling, 0},
    {"link loop", Kind::Loop, ELOOP},
    {"target folder is a file", Kind::FileForFolder, ENOTDIR},
    // Immutable; where that can't be set, without write permission, which refuses with EACCES.
    {"read-only target folder", Kind::ReadOnlyFolder, EPERM},
};

// A folder without write permission for the object's life: what stops a user who is not root,
// where the immutable flag is not to be had.
class WithoutWritePermission {
 public:
  explicit WithoutWritePermission(const fs::path& folder) : folder_(folder) {
    fs::permissions(folder_, fs::perms(0555));
  }
  ~WithoutWritePermission() {
    std::error_code ec;
    fs::permissions(folder_, fs::perms(0755), ec);
  }
  WithoutWritePermission(const WithoutWritePermission&) = delete;
  WithoutWritePermission& operator=(const WithoutWritePermission&) = delete;

 private:
  fs::path folder_;
};

}  // namespace link_layouts

// Runs `make` once per layout and checks the save it answers. `old_bytes` is what the target
// holds before (a file the program can read, where it reads first); `new_bytes` what the save
// must write. With `reports_errors` a refused save must answer an error that carries the
// system's text for the refusal.
inline void check_saves_through_links(const std::string& old_bytes, const std::string& new_bytes,
                                      const std::function<LinkSave()>& make,
                                      bool reports_errors = true) {
  namespace fs = std::filesystem;
  using namespace link_layouts;
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const LinkSave s = make();
    const fs::path home = s.at.parent_path();
    ASSERT_TRUE(fs::is_directory(home));
    ASSERT_FALSE(fs::exists(fs::symlink_status(s.at)));
    TempDir other;
    const fs::path elsewhere = other.path();
    fs::path target = elsewhere / "real";
    auto link = [](const fs::path& to, const fs::path& from) { fs::create_symlink(to, from); };
    switch (layout.kind) {
      case Kind::Absolute:
        link(target, s.at);
        break;
      case Kind::Relative:
        link(target.lexically_relative(home), s.at);
        break;
      case Kind::TwoSteps:
        // The second link is relative to its own folder, not to the first link's.
        link((elsewhere / "hop").lexically_relative(home), s.at);
        link("real", elsewhere / "hop");
        break;
      case Kind::Dangling:
        target = elsewhere / "new";
        link(target, s.at);
        break;
      case Kind::Loop:
        link(elsewhere / "back", s.at);
        link(s.at, elsewhere / "back");
        break;
      case Kind::FileForFolder:
        write_file(elsewhere / "blocker", "a file, not a folder");
        target = elsewhere / "blocker" / "real";
        link(target, s.at);
        break;
      case Kind::ReadOnlyFolder:
        fs::create_directory(elsewhere / "locked");
        target = elsewhere / "locked" / "real";
        link(target, s.at);
        break;
    }
    const bool target_exists =
        layout.kind != Kind::Dangling && layout.kind != Kind::Loop &&
        layout.kind != Kind::FileForFolder;
    if (target_exists) {
      write_file(target, old_bytes);
      fs::permissions(target, static_cast<fs::perms>(0640));
    }
    int refusal = layout.error;
    std::optional<ImmutableFolder> locked;
    std::optional<WithoutWritePermission> unwritable;
    if (layout.kind == Kind::ReadOnlyFolder) {
      locked.emplace(elsewhere / "locked");
      if (!locked->active()) {
        locked.reset();
        if (::geteuid() == 0) {
          std::cout << "[  NOTE    ] " << layout.name
                    << " not tried: immutable folders (chattr +i) are not available here, and "
                       "permissions do not stop root\n";
          continue;
        }
        unwritable.emplace(elsewhere / "locked");
        refusal = EACCES;
      }
    }
    const auto home_before = snapshot(home);
    const auto elsewhere_before = snapshot(elsewhere);

    const auto error = s.save();
    locked.reset();
    unwritable.reset();

    auto elsewhere_expected = elsewhere_before;
    if (layout.error == 0) {
      if (reports_errors) {
        EXPECT_FALSE(error.has_value()) << *error;
      }
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << target;
      EXPECT_EQ(read_file(target), new_bytes);
      if (target_exists) {
        EXPECT_EQ(mode_of(target), 0640u) << "the mode of the replaced file";
      }
      elsewhere_expected[target.lexically_relative(elsewhere).string()] = new_bytes;
    } else if (reports_errors) {
      const std::string why = std::error_code(refusal, std::system_category()).message();
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(why), std::string::npos) << *error;
    }
    // The links stay links with the same text, and nothing else changed on either side.
    EXPECT_TRUE(fs::is_symlink(s.at));
    EXPECT_EQ(snapshot(home), home_before);
    EXPECT_EQ(snapshot(elsewhere), elsewhere_expected);
  }
}

}  // namespace velmar::testing
