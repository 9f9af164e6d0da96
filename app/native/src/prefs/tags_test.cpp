/*
 * Runs the tag functions and both commands against a fake application handle and files on disk.
 * Pure functions are checked through tables of inputs and expected results; tests that touch the
 * disk build a Fixture, put a tags.json in place where one is needed, act, and compare maps and
 * file text. Loading happens once for each state, so a test that needs a fresh read builds a new
 * Fixture. The failure tests check that a refused save or argument changes nothing.
 */
#include "tags.hpp"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "link_layouts.hpp"
#include "temp_dir.hpp"

namespace velmar::prefs {
namespace {

using velmar::testing::FakeAppHandle;
using velmar::testing::file_names;
using velmar::testing::read_file;
using velmar::testing::write_file;

TEST(NormalizeTag, CleansLikeTheTagDialog) {
  const std::string a40(40, 'a');
  // 32 characters, 8 of them two-byte accented letters.
  const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" +
                               std::string(24, 'x');
  // accented is 16 + 24 = 40 bytes but 32 characters and must come back whole, where a byte count
  // would cut it; accented + "y" has 33 characters and loses the y.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  ##Dark   Pad ", "Dark-Pad"},
      {"Lead#2", "Lead#2"},
      {"a#b", "a#b"},
      {"##Warm  pad", "Warm-pad"},
      {"# spaced after hash", "spaced-after-hash"},
      {"\t\xE3\x80\x80wide\xC2\xA0space\xE2\x80\xA8", "wide-space"},  // Unicode white space
      {"###", std::nullopt},
      {" \t\n ", std::nullopt},
      {"## ", std::nullopt},
      {"", std::nullopt},
      {a40, std::string(32, 'a')},
      {accented, accented},
      {accented + "y", accented},
      {std::string(31, 'b') + " c", std::string(31, 'b') + "-"},  // the cut comes after the join
      {"BASS", "BASS"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(normalize_tag(text), expected) << text;
  }
}

TEST(CompareTags, IgnoreCaseByteWise) {
  EXPECT_TRUE(same_tag("Bass", "bASS"));
  // The first letters differ in their second byte, 84 against A4, so lower-casing only ASCII would
  // fail here.
  EXPECT_TRUE(same_tag("\xC3\x84rger", "\xC3\xA4rger"));  // Ärger, ärger
  EXPECT_FALSE(same_tag("bass", "bass "));
  EXPECT_TRUE(cmp_ignore_case("Alpha", "beta"));
  EXPECT_FALSE(cmp_ignore_case("beta", "Alpha"));
  // False both ways: tags that differ only in case rank equal, so the stable sort in update_tags
  // leaves their order alone.
  EXPECT_FALSE(cmp_ignore_case("Pad", "pad"));
  EXPECT_FALSE(cmp_ignore_case("pad", "Pad"));
  EXPECT_TRUE(cmp_ignore_case("pad", "Pads"));  // a prefix sorts first
  EXPECT_TRUE(cmp_ignore_case("zzz", "\xC3\xA4"));  // bytes, not collation: ä after z
}

TEST(TagFile, PrettyAndCompactForms) {
  TagMap map;
  // Put in out of key order; the expected text runs a, b, c because TagMap sorts its keys. The
  // third entry has nothing but an empty name, which is still written.
  map["b000000000000002"] = Entry{{}, true, "Fav only"};
  map["a000000000000001"] = Entry{{"Dark", "pad"}, false, "Pad \"One\""};
  map["c000000000000003"] = Entry{{}, false, ""};
  EXPECT_EQ(serialize_tag_file(map),
            "{\n"
            "  \"version\": 1,\n"
            "  \"patches\": {\n"
            "    \"a000000000000001\": {\n"
            "      \"tags\": [\n"
            "        \"Dark\",\n"
            "        \"pad\"\n"
            "      ],\n"
            "      \"name\": \"Pad \\\"One\\\"\"\n"
            "    },\n"
            "    \"b000000000000002\": {\n"
            "      \"favourite\": true,\n"
            "      \"name\": \"Fav only\"\n"
            "    },\n"
            "    \"c000000000000003\": {\n"
            "      \"name\": \"\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(serialize_tags(map),
            R"({"a000000000000001":{"tags":["Dark","pad"],"name":"Pad \"One\""},)"
            R"("b000000000000002":{"favourite":true,"name":"Fav only"},)"
            R"("c000000000000003":{"name":""}})");
  EXPECT_EQ(serialize_tags({}), "{}");
  EXPECT_EQ(serialize_tag_file({}), "{\n  \"version\": 1,\n  \"patches\": {}\n}");
}

TEST(TagFile, ReadsGoodFilesAsTheyAre) {
  // The version only has to be an unsigned 32-bit number: 0, 2 and 4294967295, the largest, all
  // read. It may also come after "patches".
  const std::pair<std::string, TagMap> cases[] = {
      {R"({"version": 1})", {}},
      {R"({"version": 2, "patches": {}})", {}},
      {"\n {\"version\": 0, \"extra\": {\"x\": [1, 2]}, \"patches\": {}} \r\n", {}},
      // Entries stay exactly as read: unsorted, uncleaned, duplicate, empty; no name is "".
      {R"({"version": 1, "patches": {"k": {"tags": ["b", "#A a", "b"], "other": 5}, "e": {}}})",
       {{"k", Entry{{"b", "#A a", "b"}, false, ""}}, {"e", Entry{}}}},
      {R"({"patches": {"f": {"favourite": true, "name": "N"}}, "version": 4294967295})",
       {{"f", Entry{{}, true, "N"}}}},
      // Duplicates inside a skipped value do not count, at either level.
      {R"({"version": 1, "x": {"a": 1, "a": 2}, "patches": {"k": {"y": {"b": 1, "b": 2}}}})",
       {{"k", Entry{}}}},
  };
  for (const auto& [text, expected] : cases) {
    auto r = parse_tag_file(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error();
    EXPECT_EQ(*r, expected) << text;
  }
}

TEST(TagFile, RefusesBadFiles) {
  // In order: text that is not an object; a version missing, negative or fractional; repeated keys
  // at the three checked levels; wrong types; text after the end; a byte order mark in front. Null
  // for favourite is refused here, though a Change accepts it.
  const char* cases[] = {
      "",
      "not json",
      "null",
      "[]",
      R"({"patches": {}})",
      R"({"version": -1})",
      R"({"version": 1.0})",
      R"({"version": 1, "version": 1})",
      R"({"version": 1, "patches": {"k": {}, "k": {}}})",
      R"({"version": 1, "patches": {"k": {"name": "a", "name": "b"}}})",
      R"({"version": 1, "patches": {"k": {"tags": [1]}}})",
      R"({"version": 1, "patches": {"k": {"favourite": null}}})",
      R"({"version": 1, "patches": {"k": {"name": 5}}})",
      R"({"version": 1, "patches": {"k": []}})",
      R"({"version": 1, "patches": []})",
      R"({"version": 1} x)",
      "\xEF\xBB\xBF{\"version\": 1}",
  };
  // Only the refusal is checked, since load_tags treats every parse error alike.
  for (const char* text : cases) EXPECT_FALSE(parse_tag_file(text).has_value()) << text;
}

// A handle with TagState registered, as at start-up.
struct Fixture {
  FakeAppHandle app;
  // Shared with the handle, so a test can preset or inspect the map that the commands look up.
  std::shared_ptr<TagState> state = std::make_shared<TagState>();
  Fixture() { app.states().manage(state); }
  // Needs a known configuration folder: once fail_config_dir is set there is no path to
  // dereference.
  std::filesystem::path file() const { return *tags_path(app); }
  void put_file(const std::string& bytes) const {
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), bytes);
  }
  // Full paths of the files that load_tags has put aside, found by the start of their names
  // because the rest varies.
  std::vector<std::string> aside() const {
    std::vector<std::string> out;
    for (const auto& name : file_names(file().parent_path())) {
      if (name.starts_with("tags.json.bad-")) out.push_back(file().parent_path() / name);
    }
    return out;
  }
};

// favourite and name come last here, unlike in Change, so calls can leave them out. The default
// "Name" is why touched entries in the expected maps carry that name.
Change change(std::string fp, std::vector<std::string> add, std::vector<std::string> remove = {},
              std::optional<bool> favourite = std::nullopt, std::string name = "Name") {
  return Change{std::move(fp), std::move(name), favourite, std::move(add), std::move(remove)};
}

TEST(UpdateTags, AppliesChangesInOrder) {
  struct Case {
    const char* name;
    TagMap before;
    std::vector<Change> changes;
    TagMap after;
  };
  // In the row where a later change sees the earlier one, the first gives tags [b], the mark and
  // "First"; the second removes b through "B", adds a, leaves the mark and sets "Second".
  const Case cases[] = {
      {"adds cleaned tags sorted ignoring case", {},
       {change("k", {"beta", "#Alpha", "Gamma", "  "})},
       {{"k", Entry{{"Alpha", "beta", "Gamma"}, false, "Name"}}}},
      {"a tag held in another case is not added again",
       {{"k", Entry{{"bass"}, false, "Old"}}}, {change("k", {"Bass"})},
       {{"k", Entry{{"bass"}, false, "Name"}}}},
      {"removal ignores case and cleans first",
       {{"k", Entry{{"Bass", "bass", "lead"}, false, ""}}}, {change("k", {}, {"#BASS "})},
       {{"k", Entry{{"lead"}, false, "Name"}}}},
      {"removal runs before addition", {{"k", Entry{{"pad"}, false, ""}}},
       {change("k", {"pad"}, {"pad"})}, {{"k", Entry{{"pad"}, false, "Name"}}}},
      {"no tags and no mark leaves no entry", {}, {change("k", {}, {}, false), change("j", {"##"})},
       {}},
      {"clearing the mark of an entry without tags deletes it",
       {{"k", Entry{{}, true, ""}}}, {change("k", {}, {}, false)}, {}},
      {"clearing the mark keeps an entry with tags", {{"k", Entry{{"a"}, true, ""}}},
       {change("k", {}, {}, false)}, {{"k", Entry{{"a"}, false, "Name"}}}},
      {"absent favourite leaves the mark", {{"k", Entry{{}, true, ""}}}, {change("k", {"x"})},
       {{"k", Entry{{"x"}, true, "Name"}}}},
      {"a later change sees the earlier one", {},
       {change("k", {"b"}, {}, true, "First"), change("k", {"a"}, {"B"}, std::nullopt, "Second")},
       {{"k", Entry{{"a"}, true, "Second"}}}},
      {"a touched entry from the file is sorted even without edits",
       {{"k", Entry{{"b", "A"}, false, ""}}, {"u", Entry{{"z", "y"}, false, "kept"}}},
       {change("k", {})},
       {{"k", Entry{{"A", "b"}, false, "Name"}}, {"u", Entry{{"z", "y"}, false, "kept"}}}},
      {"two tags added in one change that differ only in case", {},
       {change("k", {"Warm", "warm"})}, {{"k", Entry{{"Warm"}, false, "Name"}}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // A preset map keeps update_tags from loading the file, so the row alone decides the start.
    f.state->map = c.before;
    auto r = update_tags(f.app, *f.state, c.changes);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.after) << c.name;
    EXPECT_EQ(*f.state->map, c.after) << c.name;
    EXPECT_EQ(read_file(f.file()), serialize_tag_file(c.after)) << c.name;
  }
}

TEST(UpdateTags, EmptyListWritesTheFileAndAnswersTheMap) {
  Fixture f;
  f.put_file(R"({"version": 2, "patches": {"k": {"tags": ["z", "a"]}}})");
  // The state has no map yet, so this loads the file first. No change means no sorting: z stays
  // before a, while the version goes from 2 to 1 in the rewritten file.
  auto r = update_tags(f.app, *f.state, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  const TagMap expected{{"k", Entry{{"z", "a"}, false, ""}}};  // untouched entries stay as read
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(read_file(f.file()), serialize_tag_file(expected));
  EXPECT_FALSE(std::filesystem::exists(f.file().parent_path() / "tags.json.tmp"));
}

TEST(UpdateTags, FailedSaveLeavesMapAndFileAsTheyWere) {
  struct Case {
    const char* name;
    void (*break_it)(Fixture&);
    std::string error_start;
  };
  const Case cases[] = {
      {"no config folder", [](Fixture& f) { f.app.fail_config_dir = true; },
       "No folder for the tags file"},
      {"config folder is a file",
       [](Fixture& f) {
         // With a file where the folder should be, create_directories fails before any write,
         // hence the message without a path.
         std::filesystem::remove_all(f.file().parent_path());
         write_file(f.file().parent_path(), "x");
       },
       "Saving tags: "},
      {"tags.json is a folder",
       [](Fixture& f) {
         // A folder that is not empty cannot be replaced by a file, so the write itself fails and
         // the message names the path.
         std::filesystem::remove(f.file());
         std::filesystem::create_directories(f.file() / "inside");
       },
       "Saving tags to "},
      {"the temporary cannot be made",
       [](Fixture& f) {
         // The write starts at its temporary, so a folder under that name stops it before
         // tags.json is touched.
         std::filesystem::create_directories(f.file().parent_path() / "tags.json.tmp" / "x");
       },
       "Saving tags to "},
  };
  for (const auto& c : cases) {
    Fixture f;
    const TagMap before{{"k", Entry{{"keep"}, true, "Old"}}};
    f.put_file(serialize_tag_file(before));
    // Loads the map while the file is still good, so the update that follows works from memory and
    // only its save can fail.
    ASSERT_EQ(get_tags(f.app, *f.state), before);
    // Taken before the break, because file() has no path to return once the folder lookup fails.
    const auto file = f.file();
    c.break_it(f);
    auto r = update_tags(f.app, *f.state, {change("k", {"new"}, {"keep"}, false)});
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << c.name << ": " << r.error();
    EXPECT_EQ(*f.state->map, before) << c.name;
    EXPECT_EQ(get_tags(f.app, *f.state), before) << c.name;
    // In two of the rows tags.json is gone or is a folder by now; its text is compared in the
    // others, where no folder is known or the temporary is blocked.
    if (std::filesystem::is_regular_file(file)) {
      EXPECT_EQ(read_file(file), serialize_tag_file(before)) << c.name;
    }
  }
}

TEST(UpdateTags, ThroughALinkTheFileItNamesIsSaved) {
  const TagMap before{{"k", Entry{{"keep"}, true, "Old"}}};
  // The same map whether or not the file read first: the change sets all of the entry.
  const TagMap after{{"k", Entry{{"new"}, true, "Name"}}};
  velmar::testing::check_saves_through_links(
      serialize_tag_file(before), serialize_tag_file(after), [&] {
        // The returned action captures f by value, which keeps the handle and state alive after
        // this lambda ends.
        auto f = std::make_shared<Fixture>();
        std::filesystem::create_directories(f->file().parent_path());
        return velmar::testing::LinkSave{
            f->file(), [f]() -> std::optional<std::string> {
              // From the old entry, keep is removed and new added; from no entry, new alone is
              // added. Both end with [new], the mark and "Name".
              auto r = update_tags(f->app, *f->state, {change("k", {"new"}, {"keep"}, true)});
              if (r) return std::nullopt;
              return r.error();
            }};
      });
}

TEST(UpdateTags, SaveErrorNamesTheFileAndTheSystemError) {
  Fixture f;
  std::filesystem::create_directories(f.file() / "inside");
  auto r = update_tags(f.app, *f.state, {});
  ASSERT_FALSE(r.has_value());
  // save_tags puts the path first and the system's text after it, ending in the error number.
  EXPECT_TRUE(std::regex_match(r.error(),
                               std::regex("Saving tags to " + f.file().string() +
                                          ": .+ \\(os error \\d+\\)")))
      << r.error();
}

TEST(GetTags, ReadsTheFileOnceAndMissingGivesEmpty) {
  Fixture f;
  // Stores the empty map in the state, so the file put in place below goes unseen.
  EXPECT_TRUE(get_tags(f.app, *f.state).empty());
  EXPECT_FALSE(std::filesystem::exists(f.file()));  // reading never writes
  f.put_file(R"({"version": 1, "patches": {"k": {"favourite": true}}})");
  EXPECT_TRUE(get_tags(f.app, *f.state).empty());  // read once per run
  Fixture g;
  g.put_file(R"({"version": 1, "patches": {"k": {"favourite": true}}})");
  EXPECT_EQ(get_tags(g.app, *g.state), (TagMap{{"k", Entry{{}, true, ""}}}));
}

TEST(GetTags, DamagedFileIsMovedAsideAndSurvivesTheNextSave) {
  // Each one holds a tag that would be lost if an empty map were saved over it.
  const char* damaged[] = {
      R"({"patches": {"k": {"tags": ["precious"]}}})",  // no version
      R"({"version": 1, "patches": {"k": {"tags": ["precious"]}}} trailing)",
      R"({"version": 1, "patches": {"k": {"tags": ["precious"]}, "k": {}}})",
  };
  for (const char* bytes : damaged) {
    Fixture f;
    f.put_file(bytes);
    EXPECT_TRUE(get_tags(f.app, *f.state).empty()) << bytes;
    auto aside = f.aside();
    ASSERT_EQ(aside.size(), 1u) << bytes;
    EXPECT_TRUE(std::regex_match(std::filesystem::path(aside[0]).filename().string(),
                                 std::regex(R"(tags\.json\.bad-\d{8}-\d{6})")));
    // The load left an empty map, so this writes a new tags.json with n alone.
    ASSERT_TRUE(update_tags(f.app, *f.state, {change("n", {"new"})}).has_value());
    EXPECT_EQ(read_file(aside[0]), bytes);
    EXPECT_EQ(*parse_tag_file(read_file(f.file())), (TagMap{{"n", Entry{{"new"}, false, "Name"}}}));
  }
}

TEST(TagCommands, ReadChangesStrictly) {
  Fixture f;
  auto r = update_tags_command(
      f.app, Json::parse(R"({"changes": [{"fingerprint": "k", "name": "N", "favourite": null,
                                          "add": ["x"], "extra": 1},
                                         {"fingerprint": "j", "name": "M", "favourite": true}]})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  // k was sent first but j comes first, because the map is ordered by key.
  EXPECT_EQ(r->dump(), R"({"j":{"favourite":true,"name":"M"},"k":{"tags":["x"],"name":"N"}})");
  EXPECT_EQ(get_tags_command(f.app, Json::object())->dump(), r->dump());

  const std::pair<const char*, const char*> bad[] = {
      {R"({})", "invalid args `changes` for command `update_tags`"},
      {R"({"changes": [{"name": "N"}]})", "missing field `fingerprint`"},
      {R"({"changes": [{}]})", "missing field `fingerprint`"},
      {R"({"changes": [{"fingerprint": "k"}]})", "missing field `name`"},
      {R"({"changes": [{"fingerprint": 1, "name": "N"}]})", "invalid type"},
      {R"({"changes": [{"fingerprint": "k", "name": "N", "add": "x"}]})", "invalid type"},
      {R"({"changes": [{"fingerprint": "k", "name": "N", "remove": [null]}]})", "invalid type"},
      {R"({"changes": [{"fingerprint": "k", "name": "N", "favourite": "yes"}]})", "invalid type"},
      {R"({"changes": {"fingerprint": "k", "name": "N"}})", "invalid type"},
  };
  for (const auto& [args, text] : bad) {
    Fixture g;
    auto e = update_tags_command(g.app, Json::parse(args));
    ASSERT_FALSE(e.has_value()) << args;
    EXPECT_NE(e.error().find(text), std::string::npos) << e.error();
    // Arguments are read before update_tags is called, so not even the load has run.
    EXPECT_FALSE(g.state->map.has_value()) << args;  // nothing read, applied or saved
    EXPECT_FALSE(std::filesystem::exists(g.file())) << args;
  }
}

}  // namespace
}  // namespace velmar::prefs
