/*
 * Runs the file-list commands in process, with JSON arguments, against an app fixture and real
 * files in a directory under the app's root. A typical test encodes programs into .syx bytes or
 * adds library entries, calls the command function that the dispatcher would call, and then
 * compares the JSON answer, the bytes on disk or the entries left in the library. Several
 * expectations rely on a fresh fixture giving out ids from 0 in the order entries are added. The
 * failure cases also check that a refused call changed nothing.
 */
#include "file_list.hpp"


#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "file_size_limit.hpp"
#include "link_layouts.hpp"
#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::encoded;
using testing::make_program;
using testing::program_dump;
using velmar::testing::file_names;
using velmar::testing::read_file;
using velmar::testing::write_file;

// Both numbers count from 0 while the slot text counts from 1, so {1, 9} is "U2:10". The F banks
// follow the U banks: {5, 98} is "F2:99" and {7, 98} is "F4:99".
constexpr Location U2_10{1, 9};

// The order of the members matters: `dir` is initialised from `f.app`, so `f` has to be declared
// first. The constructor body runs after both and creates the directory that the tests write into.
struct FileListTest : ::testing::Test {
  AppFixture f;
  fs::path dir = f.app->root() / "files";
  FileListTest() { fs::create_directories(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Calls the command function directly, so an error text compared in a test comes from the
  // command and not from a dispatcher around it.
  Answer call(Answer (*command)(AppHandle&, const Json&), Json args) {
    return command(*f.app, args);
  }
  std::vector<std::uint32_t> ids_of(const Json& patches) {
    std::vector<std::uint32_t> ids;
    for (const auto& p : patches) ids.push_back(p["id"].get<std::uint32_t>());
    return ids;
  }
  // Counts under the library lock and lets go of it on return. Synth entries are left out, so
  // tests can mix origins and still check the size of the file list alone.
  std::size_t file_entries() {
    auto library = f.state().library.lock();
    return static_cast<std::size_t>(std::count_if(
        library->entries.begin(), library->entries.end(),
        [](const auto& kv) { return kv.second.origin == EntryOrigin::File; }));
  }
};

// Three program dumps, an edit-buffer dump, a global-parameters dump and a span that does not
// parse, with junk between the messages and a truncated message at the end.
std::string mixed_file() {
  // Six bytes, none of them F0, so the text can't be taken for the start of a message. It appears
  // three times in the file, which gives 18 stray bytes.
  const std::string junk = "junk\r\n";
  // The short span runs from F0 to F7, so it is a complete message and counts as skipped, not as
  // stray bytes. The last dump is cut to 700 bytes and loses its end, so all 700 are stray.
  // Together with the junk that makes 18 + 700 = 718 stray bytes and 2 skipped messages.
  return junk + encoded(program_dump(0, 0, make_program(1, "One"))) + junk +
         encoded(program_dump(1, 9, make_program(2, "Two"))) +
         encoded(core::EditBufferDump{make_program(3, "Edit")}) +
         encoded(core::GlobalParametersDump{{0, 1, 5}}) +
         std::string("\xF0\x01\x2A\x0B\xF7", 5) + junk +
         encoded(program_dump(5, 98, make_program(4, "Factory"))) +
         encoded(program_dump(2, 3, make_program(5, "Cut"))).substr(0, 700);
}

TEST_F(FileListTest, AddSyxLoadsProgramsInFileOrderAndCountsTheRest) {
  write_file(path("mixed.syx"), mixed_file());
  auto r = call(add_syx_command, {{"path", path("mixed.syx")}});
  ASSERT_TRUE(r) << r.error();
  // The two are the global-parameters dump and the span that does not parse. The junk and the
  // cut-off dump are not messages and must not raise this number.
  EXPECT_EQ((*r)["skipped"], 2);
  const Json& patches = (*r)["patches"];
  ASSERT_EQ(patches.size(), 4u);
  // An edit-buffer dump carries no slot, so its location is JSON null, but it still keeps its
  // place in file order between the slotted programs.
  const std::vector<std::pair<Json, std::string>> expected{
      {"U1:01", "One"}, {"U2:10", "Two"}, {nullptr, "Edit"}, {"F2:99", "Factory"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(patches[i]["location"], expected[i].first) << i;
    EXPECT_EQ(patches[i]["name"], expected[i].second) << i;
    EXPECT_EQ(patches[i]["id"], i) << i;
  }
  // Looking for the text at position 0 only makes this a prefix test. It pins the order of the
  // keys in the written answer, which the lookups by key above can't see.
  EXPECT_EQ(r->dump().rfind("{\"patches\":[{\"id\":0,\"location\":\"U1:01\",\"name\":\"One\"", 0),
            0u);

  // Adding the same file again gives a second set under new ids.
  auto again = call(add_syx_command, {{"path", path("mixed.syx")}});
  ASSERT_TRUE(again);
  // The first load used ids 0 to 3, so the second set continues at 4. Equal programs are not
  // merged, which is why the list then holds 8 entries.
  EXPECT_EQ(ids_of((*again)["patches"]), (std::vector<std::uint32_t>{4, 5, 6, 7}));
  EXPECT_EQ(file_entries(), 8u);
}

// What a save of the list would lose: other messages as `skipped`, everything outside the
// messages as `stray_bytes`.
TEST_F(FileListTest, OpenSyxCountsWhatTheListCannotKeep) {
  const std::string one = encoded(program_dump(0, 0, make_program(1, "One")));
  const std::string two = encoded(program_dump(0, 1, make_program(2, "Two")));
  const std::string note = "Saved by hand\r\n";
  const std::string cut = two.substr(0, 700);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t skipped;
    std::uint64_t stray;
  };
  // The expected counts come from the pieces themselves: the note is 15 bytes long and the cut-off
  // dump 700. The global-parameters dump in the fourth case raises `skipped` by one and adds
  // nothing to `stray_bytes`, because it is a complete message.
  const Case cases[] = {
      {"program dumps alone", one + two, 0, 0},
      {"text between the dumps", one + note + two, 0, note.size()},
      {"a cut-off dump at the end", one + two + cut, 0, cut.size()},
      {"another message", one + encoded(core::GlobalParametersDump{{1}}) + two, 1, 0},
      {"everything", mixed_file(), 2, 3 * std::string("junk\r\n").size() + 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("case.syx"), c.bytes);
    // Entries pile up in the one fixture as the cases run. That doesn't disturb the result, since
    // both counts describe just the file read by the call.
    for (auto command : {open_syx_command, add_syx_command}) {
      auto r = call(command, {{"path", path("case.syx")}});
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ((*r)["skipped"], c.skipped);
      EXPECT_EQ((*r)["stray_bytes"], c.stray);
    }
  }
}

TEST_F(FileListTest, FilesWithoutProgramsFailAndLeaveTheListAlone) {
  // Both messages are well formed, but neither holds a program, so the file is refused with the
  // same text as an empty one.
  write_file(path("requests.syx"),
             encoded(core::ProgramRequest{0, 1}) + encoded(core::GlobalParametersDump{{1}}));
  write_file(path("empty.syx"), "");
  fs::create_directory(dir / "folder.syx");
  write_file(path("list.syx"), encoded(program_dump(0, 1, make_program(1, "Kept"))));
  // Puts one entry in the list first, so that the count at the end can tell an untouched list from
  // an emptied one.
  ASSERT_TRUE(call(open_syx_command, {{"path", path("list.syx")}}));

  struct Case {
    std::string file;
    std::string error;
  };
  // A file that can't be read reports the system's text and errno value (2 for a missing file, 21
  // for a directory), while a readable file without programs gets its own message.
  const std::vector<Case> cases{
      {"requests.syx", "No Prophet 12 programs found in " + path("requests.syx")},
      {"empty.syx", "No Prophet 12 programs found in " + path("empty.syx")},
      {"gone.syx", "Reading " + path("gone.syx") + ": No such file or directory (os error 2)"},
      {"folder.syx", "Reading " + path("folder.syx") + ": Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    for (auto command : {add_syx_command, open_syx_command}) {
      auto r = call(command, {{"path", path(c.file)}});
      ASSERT_FALSE(r) << c.file;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Eight failed calls later the list still has its one entry: a failed add appended nothing, and
  // a failed open did not clear the list before finding out that it had nothing to load.
  EXPECT_EQ(file_entries(), 1u);
}

TEST_F(FileListTest, OpenSyxReplacesFileEntriesButKeepsInstrumentEntries) {
  // Has the Synth origin, so open_syx must leave it in the library although it replaces the File
  // entries around it.
  const auto synth = f.add(EntryOrigin::Synth, U2_10, make_program(9, "Synth"));
  write_file(path("a.syx"), encoded(program_dump(0, 0, make_program(1, "A"))));
  write_file(path("b.syx"), encoded(program_dump(0, 1, make_program(2, "B"))));
  auto a = call(add_syx_command, {{"path", path("a.syx")}});
  ASSERT_TRUE(a);
  auto b = call(open_syx_command, {{"path", path("b.syx")}});
  ASSERT_TRUE(b);
  // Checked by id, because the count below would also be 1 if the new entry had been dropped and
  // the old one kept.
  EXPECT_FALSE(f.has_entry((*a)["patches"][0]["id"].get<std::uint32_t>()));
  EXPECT_TRUE(f.has_entry((*b)["patches"][0]["id"].get<std::uint32_t>()));
  EXPECT_TRUE(f.has_entry(synth.id));
  EXPECT_EQ(file_entries(), 1u);
}

TEST_F(FileListTest, SaveSyxWritesDumpsInIdOrder) {
  const auto p1 = make_program(1, "Slot");
  const auto p2 = make_program(2, "Loose");
  const auto at_slot = f.add(EntryOrigin::File, U2_10, p1);
  const auto loose = f.add(EntryOrigin::File, std::nullopt, p2);
  const auto synth = f.add(EntryOrigin::Synth, Location{4, 0}, p2);

  // The folder "out" does not exist yet, so the save has to create it. The ids include a Synth
  // entry, which can be saved like a File entry.
  ASSERT_TRUE(call(save_syx_command, {{"ids", {at_slot.id, loose.id, synth.id}},
                                      {"path", path("out/list.syx")}}));
  // The programs follow each other without a separator, in `ids` order. The entry without a slot
  // becomes an edit-buffer dump between two program dumps.
  EXPECT_EQ(read_file(path("out/list.syx")),
            encoded(program_dump(1, 9, p1)) + encoded(core::EditBufferDump{p2}) +
                encoded(program_dump(4, 0, p2)));

  // An empty id list is not an error. It replaces the existing file with an empty one.
  ASSERT_TRUE(call(save_syx_command, {{"ids", Json::array()}, {"path", path("out/list.syx")}}));
  EXPECT_EQ(read_file(path("out/list.syx")), "");

  // The valid id comes first, so a save that wrote programs while still looking up the rest would
  // leave a file behind here.
  auto unknown = call(save_syx_command, {{"ids", {at_slot.id, 77}}, {"path", path("new.syx")}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown patch id 77");
  EXPECT_FALSE(fs::exists(path("new.syx")));
}

TEST_F(FileListTest, SaveSyxReplacesAWholeFileAndAFailedWriteLeavesNothingBehind) {
  const auto p = make_program(1, "P");
  const auto e = f.add(EntryOrigin::File, U2_10, p);
  // Filler that matches no dump, so comparing the whole file afterwards shows any old byte that
  // survived the save.
  write_file(path("old.syx"), std::string(5000, 'o'));
  ASSERT_TRUE(call(save_syx_command, {{"ids", {e.id}}, {"path", path("old.syx")}}));
  EXPECT_EQ(read_file(path("old.syx")), encoded(program_dump(1, 9, p)));

  write_file(path("plain"), "x");
  // "plain" is a regular file, so it can't serve as the parent folder. The error names the folder
  // that could not be made, not the .syx file that was asked for.
  auto r = call(save_syx_command, {{"ids", {e.id}}, {"path", path("plain/sub.syx")}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Creating " + path("plain") + ": Not a directory (os error 20)");

  // A folder in the way of the file: the folder and its contents stay, no temporary is left.
  fs::create_directory(dir / "taken.syx");
  write_file(path("taken.syx/inside"), "kept");
  auto blocked = call(save_syx_command, {{"ids", {e.id}}, {"path", path("taken.syx")}});
  ASSERT_FALSE(blocked);
  // Compares the start of the text only, leaving open which system error follows.
  EXPECT_EQ(blocked.error().rfind("Writing " + path("taken.syx") + ": ", 0), 0u) << blocked.error();
  EXPECT_EQ(read_file(path("taken.syx/inside")), "kept");
  // The full listing is what would reveal a forgotten temporary file, whatever its name.
  EXPECT_EQ(file_names(dir), (std::vector<std::string>{"old.syx", "plain", "taken.syx"}));
}

TEST_F(FileListTest, SaveSyxThroughALinkWritesTheFileItNames) {
  const auto p = make_program(1, "Linked");
  const auto e = f.add(EntryOrigin::File, U2_10, p);
  const std::string old = encoded(program_dump(0, 0, make_program(2, "Old")));
  // Numbers the target so that each run of the callback below gets a path of its own: list-1.syx,
  // then list-2.syx, and so on.
  int n = 0;
  // The helper gets the old bytes, the bytes expected after the save, and a callback that supplies
  // a path with the action that saves to it. The action answers no value on success and the error
  // text on failure. It holds copies of the path and the id, since it can run after the callback
  // has returned.
  velmar::testing::check_saves_through_links(old, encoded(program_dump(1, 9, p)), [&] {
    const auto at = dir / fmt::format("list-{}.syx", ++n);
    return velmar::testing::LinkSave{at, [this, at, id = e.id]() -> std::optional<std::string> {
                                       auto r = call(save_syx_command,
                                                     {{"ids", {id}}, {"path", at.string()}});
                                       if (r) return std::nullopt;
                                       return r.error();
                                     }};
  });
}

TEST_F(FileListTest, SaveSyxThatFailsPartWayKeepsTheOldFile) {
  const auto e1 = f.add(EntryOrigin::File, U2_10, make_program(1, "One"));
  const auto e2 = f.add(EntryOrigin::File, std::nullopt, make_program(2, "Two"));
  const std::string old = encoded(program_dump(0, 0, make_program(3, "Old")));
  write_file(path("list.syx"), old);
  // A file-size limit makes the write fail part-way, as a full disk would.
  auto r = [&] {
    // Lives inside the lambda, so it is destroyed before the checks below read the files.
    velmar::testing::FileSizeLimit limit(2000);
    return call(save_syx_command, {{"ids", {e1.id, e2.id}}, {"path", path("list.syx")}});
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Writing " + path("list.syx") + ": File too large (os error 27)");
  // The old content must survive in full, so the new bytes can't have gone straight into the
  // existing file. The listing that follows shows that the partial output was removed too.
  EXPECT_EQ(read_file(path("list.syx")), old);
  EXPECT_EQ(file_names(dir), std::vector<std::string>{"list.syx"});
}

TEST_F(FileListTest, SaveSyxSplitWritesOneFilePerProgramWithoutOverwritingItsOwnFiles) {
  // Three names that clash in the same slot: two are equal and the third differs only in case. The
  // slash and the colon can't stay in a file name and come out as underscores.
  const auto a = make_program(1, "Pad/Str:");
  const auto b = make_program(2, "Pad/Str:");
  const auto c = make_program(3, "PAD/STR:");
  const auto blank = make_program(4, "");
  const auto loose = make_program(5, "Fat Bass");
  std::vector<std::uint32_t> ids{
      f.add(EntryOrigin::File, U2_10, a).id, f.add(EntryOrigin::File, U2_10, b).id,
      f.add(EntryOrigin::Synth, U2_10, c).id, f.add(EntryOrigin::File, Location{6, 98}, blank).id,
      f.add(EntryOrigin::File, std::nullopt, loose).id};
  // A file of the first name from an earlier export is replaced.
  fs::create_directories(dir / "split");
  write_file(path("split/U2-10 Pad_Str_.syx"), "earlier export");

  ASSERT_TRUE(call(save_syx_split_command, {{"ids", ids}, {"dir", path("split")}}));
  // Traced for slot {1, 9}: the first program gets "U2-10 Pad_Str_", the second the same name with
  // "-2", and the third "-3", because names that differ only in case count as taken. A blank name
  // leaves just the slot, and an entry without a slot starts with "edit". The file from the
  // earlier export doesn't count as taken, so it is replaced.
  const std::vector<std::pair<std::string, std::string>> files{
      {"U2-10 Pad_Str_.syx", encoded(program_dump(1, 9, a))},
      {"U2-10 Pad_Str_-2.syx", encoded(program_dump(1, 9, b))},
      {"U2-10 PAD_STR_-3.syx", encoded(program_dump(1, 9, c))},
      {"F3-99.syx", encoded(program_dump(6, 98, blank))},
      {"edit Fat Bass.syx", encoded(core::EditBufferDump{loose})},
  };
  // Comparing the number of files catches extra ones that the loop over the expected names would
  // miss.
  EXPECT_EQ(file_names(dir / "split").size(), files.size());
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(read_file(dir / "split" / name), bytes) << name;
  }

  // The first id is valid, yet not even the folder appears, so the ids are checked before anything
  // is created.
  auto unknown = call(save_syx_split_command, {{"ids", {ids[0], 500}}, {"dir", path("other")}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown patch id 500");
  EXPECT_FALSE(fs::exists(dir / "other"));

  write_file(path("afile"), "x");
  auto blocked = call(save_syx_split_command, {{"ids", {ids[0]}}, {"dir", path("afile")}});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Creating " + path("afile") + ": Not a directory (os error 20)");
}

TEST_F(FileListTest, CopyToFileCopiesAnyEntryUnderNewIds) {
  const auto synth = f.add(EntryOrigin::Synth, U2_10, make_program(1, "Synth"));
  const auto loose = f.add(EntryOrigin::File, std::nullopt, make_program(2, "Loose"));
  // The same id twice is allowed and gives two separate copies.
  auto r = call(copy_to_file_command, {{"ids", {synth.id, loose.id, synth.id}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0]["location"], "U2:10");
  EXPECT_EQ((*r)[0]["fingerprint"], synth.fingerprint);
  EXPECT_EQ((*r)[1]["location"], nullptr);
  // The originals hold ids 0 and 1, so the copies get 2 to 4 in `ids` order. The File count is
  // then 4: the loose original and three copies, without the Synth original.
  EXPECT_EQ(ids_of(*r), (std::vector<std::uint32_t>{2, 3, 4}));
  EXPECT_TRUE(f.has_entry(synth.id));
  EXPECT_EQ(file_entries(), 4u);

  // A known id followed by an unknown one must add no copy at all, so the count stays at 4.
  auto unknown = call(copy_to_file_command, {{"ids", {synth.id, 42}}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown patch id 42");
  EXPECT_EQ(file_entries(), 4u);
}

TEST_F(FileListTest, RemoveFromFileDropsOnlyFileEntries) {
  const auto synth = f.add(EntryOrigin::Synth, U2_10, make_program(1, "Synth"));
  const auto file = f.add(EntryOrigin::File, U2_10, make_program(2, "File"));
  // Mixes an entry of the wrong origin, a File entry and an id that doesn't exist. The first and
  // last are passed over without an error.
  auto r = call(remove_from_file_command, {{"ids", {synth.id, file.id, 1234}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
  EXPECT_TRUE(f.has_entry(synth.id));
  EXPECT_FALSE(f.has_entry(file.id));
}

TEST_F(FileListTest, SetFileLocationsChangesEverythingOrNothing) {
  const auto a = f.add(EntryOrigin::File, U2_10, make_program(1, "A"));
  const auto b = f.add(EntryOrigin::File, std::nullopt, make_program(2, "B"));
  const auto synth = f.add(EntryOrigin::Synth, Location{0, 0}, make_program(3, "S"));

  struct Case {
    Json changes;
    std::string error;
  };
  // In every case the first change is valid and the second is not, so applying changes one at a
  // time would move `a` before the failure. The third case writes its changes as [id, location]
  // pairs instead of objects.
  const std::vector<Case> refused{
      {{{{"id", a.id}, {"location", "U1:01"}}, {{"id", b.id}, {"location", "U5:01"}}},
       "invalid location \"U5:01\" (expected e.g. U1:05 or F3:99)"},
      {{{{"id", a.id}, {"location", "U1:01"}}, {{"id", synth.id}, {"location", "U1:02"}}},
       fmt::format("Patch {} is not in the File pane", synth.id)},
      {{{a.id, "U1:01"}, {99, "U1:02"}}, "Patch 99 is not in the File pane"},
  };
  for (const auto& c : refused) {
    auto r = call(set_file_locations_command, {{"changes", c.changes}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // The guard ends with the loop body, so the library is unlocked again before the next command
    // runs.
    auto library = f.state().library.lock();
    EXPECT_EQ(library->entries.at(a.id).location, U2_10);
    EXPECT_EQ(library->entries.at(b.id).location, std::nullopt);
  }

  // One list may mix both forms of a change. The slot is read without regard to case: "f4:99" is
  // stored as {7, 98} and answered as "F4:99".
  auto r = call(set_file_locations_command,
                {{"changes", {{{"id", b.id}, {"location", "f4:99"}}, {a.id, "U1:01"}}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]["id"], b.id);
  EXPECT_EQ((*r)[0]["location"], "F4:99");
  EXPECT_EQ((*r)[1]["location"], "U1:01");
  auto library = f.state().library.lock();
  EXPECT_EQ(library->entries.at(b.id).location, (Location{7, 98}));
  EXPECT_EQ(library->entries.at(a.id).location, (Location{0, 0}));
  // Now `a` shares slot {0, 0} with this Synth entry. Slots need not be unique across origins, and
  // the Synth entry is not touched.
  EXPECT_EQ(library->entries.at(synth.id).location, (Location{0, 0}));
}

TEST_F(FileListTest, CleanifyNamesKeepsCountAndOrder) {
  auto empty = call(cleanify_names_command, {{"names", Json::array()}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Json::array());
  auto r = call(cleanify_names_command, {{"names", {"FATBASS", "LFOBASS 2", "FATBASS"}}});
  ASSERT_TRUE(r);
  // Equal names are not merged, so the caller can match each result to its input by position.
  EXPECT_EQ(*r, (Json{"FatBass", "LFOBass 2", "FatBass"}));
}

TEST_F(FileListTest, ArgumentErrorsNameTheKeyAndTheCommand) {
  struct Case {
    Answer (*command)(AppHandle&, const Json&);
    Json args;
    std::string error;
  };
  // None of these calls gets past reading its arguments, so no entries or files are set up. In the
  // first case the empty `ids` is acceptable and the missing `path` is what fails.
  const std::vector<Case> cases{
      {save_syx_command, {{"ids", Json::array()}},
       "invalid args `path` for command `save_syx`: command save_syx missing required key path"},
      {save_syx_split_command, {{"ids", {1.5}}, {"dir", "x"}},
       "invalid args `ids` for command `save_syx_split`: invalid type: floating point `1.5`, "
       "expected u32"},
      {copy_to_file_command, {{"ids", {-1}}},
       "invalid args `ids` for command `copy_to_file`: invalid value: integer `-1`, expected u32"},
      {set_file_locations_command, {{"changes", {{{"location", "U1:01"}}}}},
       "invalid args `changes` for command `set_file_locations`: missing field `id`"},
      {add_syx_command, {{"path", 5}},
       "invalid args `path` for command `add_syx`: invalid type: integer `5`, expected path "
       "string"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace velmar::commands
