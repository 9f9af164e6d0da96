/*
 * Checks the dispatcher from the outside. A table of calls covers all 48 commands, each case on a
 * fixture of its own, and separate tests look at what the table can't show, such as locks, timing
 * and stored settings. For each table entry the loop prepares the fixture, puts its folder in
 * place of {root}, sends the call and compares the JSON, runs a callback or compares the error
 * text. The async test calls dispatch_command directly while it holds the connection lock, then
 * releases the lock and waits for the answer. The last tests feed parse_arguments and
 * encode_answer on their own.
 */
#include "dispatch.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace velmar::shell {
namespace {

using testing::ShellFixture;

// Sync makes the table test demand that the answer is there at once. Async adds no check there,
// since a short body may finish early; the test that holds the connection lock covers its timing.
enum class Mode { Sync, Async };
// The setup a case needs on its new fixture. Files makes the backup folder and an x.syx that is no
// restore point, so a refusal of that path can't be put down to a missing file.
enum class Before { Nothing, Connected, Files };
// Prefix is for messages whose tail the table leaves open. The test still demands that some text
// follows the given start.
enum class Match { Exact, Prefix };

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, because an empty pattern
// matches at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One call through the dispatcher. "{root}" in `args` and in the expectation stands for the
// fake application's folder. `ok` holds the answer's JSON text; otherwise `error` the rejection
// text (all of it, or its start with Match::Prefix). `check`, when set, looks at a resolved
// answer instead of `ok`.
struct Case {
  // Also collected by the test, which counts the distinct names, so a new command needs at least
  // one case.
  std::string name;
  std::string args;
  Mode mode;
  // Compared as dumped text, so spacing is free but key order and number form count: 1.0 is not 1.
  std::optional<std::string> ok;
  std::string error = {};
  Match match = Match::Exact;
  Before before = Before::Nothing;
  // Goes first if `ok` is set as well.
  std::function<void(const Json&)> check = {};

  // Can be called only on a temporary, such as the result of answers() or fails(). Inside, *this
  // is still an lvalue, so without the move the whole case would be copied.
  Case after(Before b) && {
    before = b;
    return std::move(*this);
  }
};

Case answers(std::string name, std::string args, Mode mode, std::string json) {
  return {std::move(name), std::move(args), mode, std::move(json)};
}
// Leaves `ok` empty; the callback alone marks the case as one that must succeed.
Case answers_with(std::string name, std::string args, Mode mode,
                  std::function<void(const Json&)> check) {
  Case c{std::move(name), std::move(args), mode, std::nullopt};
  c.check = std::move(check);
  return c;
}
// Sets neither `ok` nor `check`, which is how the test knows to expect a rejection.
Case fails(std::string name, std::string args, Mode mode, std::string text) {
  return {std::move(name), std::move(args), mode, std::nullopt, std::move(text)};
}
Case fails_with_start(std::string name, std::string args, Mode mode, std::string text) {
  return {std::move(name), std::move(args), mode, std::nullopt, std::move(text), Match::Prefix};
}

// What get_settings answers on an untouched fixture. The comparison is by text, so a new or moved
// setting has to be put here at the same position.
const std::string DEFAULT_SETTINGS =
    R"({"zoom":1.0,"font":"fira","theme":"system","theme_favourites":[],)"
    R"("audition":{"play_note":true,"note":60,"length_ms":1000,"channel":0,"on_move":false},)"
    R"("disclaimer_accepted":0,"split":0.5,"recent_files":[],"rearrange":"swap"})";

// The cases don't depend on each other or on their order. Bad arguments are reported without a
// connection, and unknown keys such as "x" are ignored. The large numbers lie one past the range:
// 4294967296 is 2^32 for u32, 2147483648 is 2^31 for i32. A float is refused for an integer even
// when it is whole, like 1.0. Moves are checked before the connection: the lone move is refused
// for overwriting U1:02, while the two that trade places get as far as "Not connected".
std::vector<Case> cases() {
  const Mode S = Mode::Sync;
  const Mode A = Mode::Async;
  // Right folder and right kind of name, but Before::Files creates only the folder. The call
  // therefore gets past "is not a restore point" and fails on the file itself, with a message that
  // starts with its path.
  const std::string restore_point =
      R"({"path":"{root}/Documents/Prophet 12 Backups/before-write-20260101-120000.syx"})";
  // clang-format off
  return {
      answers("list_ports", "{}", S, R"({"inputs":["Prophet 12"],"outputs":["Prophet 12"]})"),
      answers("connect", R"({"input":0,"output":0})", A, R"("1.0.4.2")"),
      fails("connect", R"({"input":-1,"output":0})", A,
            "invalid args `input` for command `connect`: invalid value: integer `-1`, expected usize"),
      fails("connect", R"({"input":0})", A,
            "invalid args `output` for command `connect`: command connect missing required key output"),
      fails("connect", R"({"input":1.0,"output":0})", A,
            "invalid args `input` for command `connect`: invalid type: floating point `1.0`, expected usize"),
      answers("disconnect", "{}", S, "null"),
      answers("disconnect", "{}", S, "null").after(Before::Connected),
      answers("check_connection", "{}", A, "false"),
      answers("check_connection", R"({"x":1})", A, "true").after(Before::Connected),
      answers("ctrl_held", R"({"ctrl":true})", S, "null"),
      fails("read_programs", R"({"selection":"U1:01"})", A, "Not connected to a Prophet 12"),
      answers_with("read_programs", R"({"selection":"U1:01,U1:02"})", A, [](const Json& r) {
        // Asserted first, because the next line reads the second element.
        ASSERT_EQ(r["patches"].size(), 2u);
        EXPECT_EQ(r["patches"][1]["location"], "U1:02");
        EXPECT_EQ(r["complete"], true);
      }).after(Before::Connected),
      fails("read_programs", R"({"selection":5})", A,
            "invalid args `selection` for command `read_programs`: invalid type: integer `5`, expected a string"),
      answers("cancel", "{}", S, "null"),
      fails_with_start("add_syx", R"({"path":"{root}/none.syx"})", S, "Reading {root}/none.syx: "),
      fails("add_syx", "{}", S,
            "invalid args `path` for command `add_syx`: command add_syx missing required key path"),
      answers("close_file", "{}", S, "null"),
      fails("copy_to_file", R"({"ids":[7]})", S, "Unknown patch id 7"),
      fails("copy_to_file", R"({"ids":[4294967296]})", S,
            "invalid args `ids` for command `copy_to_file`: invalid value: integer `4294967296`, expected u32"),
      answers("remove_from_file", R"({"ids":[7]})", S, "null"),
      fails("remove_from_file", R"({"ids":[1.5]})", S,
            "invalid args `ids` for command `remove_from_file`: invalid type: floating point `1.5`, expected u32"),
      answers("set_file_locations", R"({"changes":[]})", S, "[]"),
      fails("set_file_locations", R"({"changes":[{"id":7}]})", S,
            "invalid args `changes` for command `set_file_locations`: missing field `location`"),
      fails_with_start("open_syx", R"({"path":"{root}/none.syx"})", S, "Reading {root}/none.syx: "),
      fails("save_syx", R"({"ids":[3],"path":"{root}/out.syx"})", S, "Unknown patch id 3"),
      fails("save_syx", R"({"ids":[3]})", S,
            "invalid args `path` for command `save_syx`: command save_syx missing required key path"),
      fails("save_syx_split", R"({"ids":[3],"dir":"{root}"})", S, "Unknown patch id 3"),
      fails("audition", R"({"id":3})", A, "Unknown patch id 3"),
      fails("audition", R"({"id":"3"})", A,
            "invalid args `id` for command `audition`: invalid type: string \"3\", expected u32"),
      fails("write_programs", R"({"writes":[{"id":3,"target":"U1:01"}]})", A, "Unknown patch id 3"),
      fails("write_programs", R"({"writes":{}})", A,
            "invalid args `writes` for command `write_programs`: invalid type: map, expected a sequence"),
      answers_with("cleanify_names", R"({"names":["  Warm   Pad  "]})", S, [](const Json& r) {
        // Pins only the shape, one string for one name; how the name is cleaned up is not this
        // test's concern.
        ASSERT_TRUE(r.is_array());
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].is_string());
      }),
      fails("rename_programs", R"({"renames":[{"id":3,"name":"X"}]})", A, "Unknown patch id 3"),
      answers("has_init_template", "{}", S, "false"),
      fails("capture_init_template", "{}", A, "Not connected to a Prophet 12"),
      fails("init_programs", R"({"locations":["U1:01"]})", A, "No init template has been captured yet"),
      fails("init_programs", R"({"locations":"U1:01"})", A,
            "invalid args `locations` for command `init_programs`: invalid type: string \"U1:01\", expected a sequence"),
      fails("swap_programs", R"({"pairs":[["U1:01","U1:02"]]})", A, "Not connected to a Prophet 12"),
      fails("swap_programs", R"({"pairs":[["U1:01"]]})", A,
            "invalid args `pairs` for command `swap_programs`: invalid length 1, expected a tuple of size 2"),
      fails("move_programs", R"({"moves":[["U1:01","U1:02"],["U1:02","U1:01"]]})", A,
            "Not connected to a Prophet 12"),
      fails("move_programs", R"({"moves":[["U1:01","U1:02"]]})", A,
            "Those moves would overwrite patches that aren't moved anywhere"),
      fails("copy_to_layer_b", R"({"id":3,"target":"U1:01"})", A, "Unknown patch id 3"),
      fails("copy_to_layer_b", R"({"id":3})", A,
            "invalid args `target` for command `copy_to_layer_b`: command copy_to_layer_b missing required key target"),
      answers("export_sheet", R"({"sheet":{"title":"T","note":"","sections":[]},"path":"{root}/sheet.csv"})", S,
              "null"),
      answers("backup_dir", "{}", S, R"("{root}/Documents/Prophet 12 Backups")"),
      answers("list_restore_points", "{}", S, "[]"),
      fails("restore", R"({"path":"{root}/x.syx"})", A, "{root}/x.syx is not a restore point")
          .after(Before::Files),
      fails_with_start("restore", restore_point, A,
                       "{root}/Documents/Prophet 12 Backups/before-write-20260101-120000.syx: ")
          .after(Before::Files),
      fails("delete_restore_point", R"({"path":"{root}/x.syx"})", S, "{root}/x.syx is not a restore point")
          .after(Before::Files),
      answers("interrupted_write", "{}", S, "null"),
      answers("get_settings", R"({"x":1})", S, DEFAULT_SETTINGS),
      answers("zoom", R"({"direction":7})", S, "null"),
      fails("zoom", R"({"direction":1.5})", S,
            "invalid args `direction` for command `zoom`: invalid type: floating point `1.5`, expected i32"),
      fails("zoom", R"({"direction":2147483648})", S,
            "invalid args `direction` for command `zoom`: invalid value: integer `2147483648`, expected i32"),
      answers_with("appearance_options", "{}", S, [](const Json& r) {
        // Exact counts, so adding or dropping a theme or a font means changing them here too.
        EXPECT_EQ(r["themes"].size(), 11u);
        EXPECT_EQ(r["fonts"].size(), 4u);
      }),
      answers("set_appearance", "{}", S, "null"),
      answers("set_appearance", R"({"font":null,"theme":null})", S, "null"),
      fails_with_start("set_appearance", R"({"font":"Hack"})", S,
                       "invalid args `font` for command `set_appearance`: "),
      answers("set_theme_favourite", R"({"id":"kitty:x","favourite":true})", S, "null"),
      fails("set_theme_favourite", R"({"id":"kitty:x"})", S,
            "invalid args `favourite` for command `set_theme_favourite`: command set_theme_favourite missing required key favourite"),
      answers_with("file_themes", "{}", S, [](const Json& r) { EXPECT_EQ(r.size(), 30u); }),
      answers("open_themes_folder", "{}", S, "null"),
      fails("save_theme", R"({"name":"  ","dark":true,"vars":{}})", S, "Give the theme a name."),
      fails("save_theme", R"({"name":"A","dark":true,"vars":{"--bg":1}})", S,
            "invalid args `vars` for command `save_theme`: invalid type: integer `1`, expected a string"),
      answers("set_audition",
              R"({"audition":{"play_note":true,"note":61,"length_ms":500,"channel":2,"on_move":false}})", S,
              "null"),
      answers("set_audition", R"({"audition":{"play_note":false}})", S, "null"),
      fails_with_start("set_audition", R"({"audition":{"note":300}})", S,
                       "invalid args `audition` for command `set_audition`: "),
      fails_with_start("set_audition", R"({"audition":null})", S,
                       "invalid args `audition` for command `set_audition`: "),
      answers("set_split", R"({"split":0.3})", S, "null"),
      fails("set_split", R"({"split":"0.3"})", S,
            "invalid args `split` for command `set_split`: invalid type: string \"0.3\", expected f64"),
      answers("set_rearrange", R"({"rearrange":"move"})", S, "null"),
      fails_with_start("set_rearrange", R"({"rearrange":"jump"})", S,
                       "invalid args `rearrange` for command `set_rearrange`: "),
      answers("recent_file", R"({"path":"{root}/a.syx","remove":false})", S, "null"),
      fails("recent_file", R"({"path":"{root}/a.syx"})", S,
            "invalid args `remove` for command `recent_file`: command recent_file missing required key remove"),
      answers("disclaimer_accepted", "{}", S, "false"),
      answers("accept_disclaimer", "{}", S, "null"),
      answers("quit", "{}", S, "null"),
      answers("get_tags", "{}", S, "{}"),
      answers("update_tags", R"({"changes":[{"fingerprint":"0123456789abcdef","name":"Pad","add":["warm"]}]})", S,
              R"({"0123456789abcdef":{"tags":["warm"],"name":"Pad"}})"),
      fails("update_tags", R"({"changes":[{"name":"Pad"}]})", S,
            "invalid args `changes` for command `update_tags`: missing field `fingerprint`"),
  };
  // clang-format on
}

// Runs the table. A failed ASSERT in the loop ends the whole test and leaves the later cases
// unrun, while a failed EXPECT lets them go on.
TEST(DispatchCommand, EveryCommandAnswersItsArguments) {
  // A set, because many commands have several cases: the four for "connect" count once.
  std::set<std::string> names;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name + " " + c.args);
    names.insert(c.name);
    ShellFixture f;
    // Belongs to this case's fixture, so {root} can be filled in only here and not in cases().
    const std::string root = f.app->root().string();
    if (c.before == Before::Connected) {
      // Without a connection the case would fail later with a message about the command instead of
      // its setup.
      ASSERT_TRUE(f.connect());
    }
    if (c.before == Before::Files) {
      // Creates the Documents folder on the way; the stream below closes its file at the end of
      // the statement, before the call is made.
      std::filesystem::create_directories(f.app->root() / "Documents" / "Prophet 12 Backups");
      std::ofstream(f.app->root() / "x.syx") << "not a restore point";
    }
    auto r = f.call(c.name, replace_all(c.args, "{root}", root));
    ASSERT_TRUE(r.dispatched);
    ASSERT_TRUE(r.answer.has_value()) << "no answer";
    // Nothing is asserted for Async, where an early answer is allowed.
    if (c.mode == Mode::Sync) {
      EXPECT_TRUE(r.answered_at_once) << "a sync command answers at once";
    }
    const Answer& a = *r.answer;
    // Either field marks an expected success.
    if (c.ok || c.check) {
      ASSERT_TRUE(a.has_value()) << a.error();
      if (c.check) {
        // An ASSERT that fails in the callback returns from the callback only; the loop carries on
        // with the next case.
        c.check(*a);
      } else {
        // The expected text is parsed and dumped again to drop its spacing. Both sides then have
        // the same layout, and key order and number form are still compared.
        EXPECT_EQ(a->dump(), Json::parse(replace_all(*c.ok, "{root}", root)).dump());
      }
    } else {
      // An unexpected success prints the value that came back.
      ASSERT_FALSE(a.has_value()) << a->dump();
      const std::string expected = replace_all(c.error, "{root}", root);
      if (c.match == Match::Exact) {
        EXPECT_EQ(a.error(), expected);
      } else {
        EXPECT_TRUE(a.error().starts_with(expected)) << a.error();
        // A bare "Reading <path>: " would pass the line above, so the text has to be longer than
        // its start.
        EXPECT_GT(a.error().size(), expected.size()) << "a reason follows";
      }
    }
  }
  // is_command below can't notice a command that the table leaves out; the count does. Both
  // together show that the table names all 48.
  EXPECT_EQ(names.size(), 48u);
  for (const auto& name : names) EXPECT_TRUE(is_command(name)) << name;
}

// Near misses of real names: other case, a space at either end, one letter short or over, empty, a
// trailing newline. Names are neither trimmed nor folded.
TEST(DispatchCommand, UnknownNamesAreNotDispatched) {
  for (const char* name : {"foo", "Get_settings", "get_settings ", " get_settings", "get_setting",
                           "get_settingss", "", "GET_SETTINGS", "quit\n"}) {
    SCOPED_TRACE(name);
    ShellFixture f;
    // An empty object is accepted by both get_settings and quit, so only the name can be the
    // reason for the refusal.
    auto r = f.call_json(name, Json::object());
    EXPECT_FALSE(r.dispatched);
    EXPECT_FALSE(is_command(name));
    EXPECT_FALSE(r.answered_at_once) << "the shell rejects it, not the dispatcher";
    // Matters for "quit\n", which must not end the application.
    EXPECT_TRUE(f.app->exit_requests().empty());
  }
  EXPECT_EQ(not_found_text("Get_settings"), "Command Get_settings not found");
  // Two spaces before "not": the first belongs to the name, which is quoted unchanged.
  EXPECT_EQ(not_found_text("get_settings "), "Command get_settings  not found");
}

// The command goes straight to the exit request. Quit in the menu differs: it asks the main window
// to close first.
TEST(DispatchCommand, QuitAsksTheLoopToEndWithZeroAndSendsNoCloseRequest) {
  ShellFixture f;
  auto r = f.call("quit");
  ASSERT_TRUE(r.answer && r.answer->has_value());
  EXPECT_EQ(f.app->exit_requests(), std::vector<int>{0});
  EXPECT_TRUE(f.app->close_requests().empty());
}

// The stored value is a level, not a flag. 3 is still refused and 4 is accepted, which pins the
// limit, and 9 shows that higher levels count as well.
TEST(DispatchCommand, DisclaimerAcceptedFollowsTheStoredLevel) {
  const std::vector<std::pair<std::uint32_t, bool>> levels{
      {0, false}, {3, false}, {4, true}, {9, true}};
  for (auto [level, accepted] : levels) {
    ShellFixture f;
    // The init capture gives the lambda a plain copy, since not every compiler lets it capture a
    // structured binding by name.
    f.settings().update([level = level](prefs::Settings& s) { s.disclaimer_accepted = level; });
    auto r = f.call("disclaimer_accepted");
    ASSERT_TRUE(r.answer && r.answer->has_value());
    // The first star opens the optional answer, the second the result inside it.
    EXPECT_EQ(**r.answer, Json(accepted)) << level;
  }
  // Starts again from the untouched level 0, so the acceptance can come only from the command,
  // which has to store a level that counts.
  ShellFixture f;
  ASSERT_TRUE(f.call("accept_disclaimer").answer);
  EXPECT_EQ(**f.call("disclaimer_accepted").answer, Json(true));
}

// A cancel with nothing running leaves the flag set. The next read must not take that old flag for
// its own: it has to report "complete" and return all three slots of U1:01-03.
TEST(DispatchCommand, CancelSetsTheFlagAndTheNextReadStillReadsEverySlot) {
  ShellFixture f;
  ASSERT_TRUE(f.connect());
  ASSERT_TRUE(f.call("cancel").answer);
  EXPECT_TRUE(f.state().cancel_flag.load());
  auto r = f.call("read_programs", R"({"selection":"U1:01-03"})");
  ASSERT_TRUE(r.answer && r.answer->has_value()) << (r.answer ? r.answer->error() : "");
  EXPECT_EQ((**r.answer)["complete"], true);
  EXPECT_EQ((**r.answer)["patches"].size(), 3u);
}

// Cancel has to work through the flag alone. If it waited for the connection, it could not reach
// the operation that is holding it.
TEST(DispatchCommand, CancelIsAnsweredWhileADeviceOperationHoldsTheConnection) {
  ShellFixture f;
  ASSERT_TRUE(f.connect());
  // Needs a name although it is not used again: an unnamed guard would unlock at the end of the
  // statement.
  auto connection = f.state().connection.lock();
  auto r = f.call_json("cancel", Json::object(), std::chrono::seconds(2));
  EXPECT_TRUE(r.answered_at_once);
  EXPECT_TRUE(f.state().cancel_flag.load());
}

// Each call must be accepted, stay unanswered for 100 ms while the lock is held, and succeed
// within 20 s of its release. All of them share one fixture, so the setup below has to satisfy
// every command in the list.
TEST(DispatchCommand, AsyncCommandsReturnBeforeTheirBodyRunsAndAnswerLater) {
  // While the test holds the connection lock no device body can get past its start; a dispatcher
  // that ran one on the calling thread would hang here.
  ShellFixture f;
  // Shortens the note from the default 1000 ms, so the audition call does not hold up the test.
  f.settings().update([](prefs::Settings& s) { s.audition.length_ms = 100; });
  ASSERT_TRUE(f.connect());
  // Something to work on: instrument slot U1:01 as id 0, an init template, a restore point.
  auto read = f.call("read_programs", R"({"selection":"U1:01"})");
  ASSERT_TRUE(read.answer && read.answer->has_value());
  // The write below names this id directly.
  ASSERT_EQ((**read.answer)["patches"][0]["id"], 0);
  // init_programs fails with "No init template has been captured yet" unless this has run.
  ASSERT_TRUE(f.call("capture_init_template").answer->has_value());
  auto written = f.call("write_programs", R"({"writes":[{"id":0,"target":"U1:03"}]})");
  ASSERT_TRUE(written.answer && written.answer->has_value());
  // The write answers with the path of the backup it made, which serves as the restore point for
  // the restore call.
  const std::string restore_point = (**written.answer)["backupPath"].get<std::string>();
  // Re-reading or rewriting a slot gives it a new id: look the current one up for each call.
  auto synth_id = [&f] {
    // Held only for the lookup and released on return.
    auto library = f.state().library.lock();
    for (const auto& [id, entry] : library->entries) {
      if (entry.origin == commands::EntryOrigin::Synth) return id;
    }
    return std::uint32_t{0};
  };

  // Functions and not ready values, because the calls run in list order and earlier ones change
  // the ids that later ones need.
  const std::vector<std::pair<std::string, std::function<Json()>>> calls{
      {"read_programs",
       [] {
         return Json{{"selection", "U1:01"}};
       }},
      {"connect",
       [] {
         return Json{{"input", 0}, {"output", 0}};
       }},
      {"audition",
       [&] {
         return Json{{"id", synth_id()}};
       }},
      {"write_programs",
       [&] {
         return Json{{"writes", Json::array({Json{{"id", synth_id()}, {"target", "U1:02"}}})}};
       }},
      {"rename_programs",
       [&] {
         return Json{{"renames", Json::array({Json{{"id", synth_id()}, {"name", "Renamed"}}})}};
       }},
      {"capture_init_template", [] { return Json::object(); }},
      {"init_programs", [] { return Json::parse(R"({"locations":["U1:04"]})"); }},
      {"swap_programs", [] { return Json::parse(R"({"pairs":[["U1:01","U1:02"]]})"); }},
      {"move_programs",
       [] { return Json::parse(R"({"moves":[["U1:01","U1:02"],["U1:02","U1:01"]]})"); }},
      {"copy_to_layer_b",
       [&] {
         return Json{{"id", synth_id()}, {"target", "U1:05"}};
       }},
      {"restore",
       [&] {
         return Json{{"path", restore_point}};
       }},
      {"check_connection", [] { return Json::object(); }},
  };
  std::set<std::string> names;
  for (const auto& [name, make_args] : calls) {
    SCOPED_TRACE(name);
    // Built before the connection lock is taken, so the two locks are not held together here.
    const Json args = make_args();
    names.insert(name);
    // Shared with the responder, so the promise still exists if an assertion ends the test before
    // the answer arrives.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    {
      // The lock lasts to the end of this block. The body can go on only after that, so the long
      // wait has to stay outside.
      auto connection = f.state().connection.lock();
      // The list contains "connect", which works on this same connection. If it were gone, the
      // later calls would fail for a reason that has nothing to do with dispatch.
      ASSERT_TRUE(connection->has_value());
      EXPECT_TRUE(dispatch_command(f.app, Invocation{name, args, Responder([promise](Answer a) {
                                                       promise->set_value(a);
                                                     })}));
      // A timeout is the wanted outcome. Otherwise get() uses up the future, and the loop has to
      // skip the second wait.
      if (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::timeout) {
        auto early = future.get();
        ADD_FAILURE() << "answered while the connection was held: "
                      << (early ? early->dump() : early.error());
        continue;
      }
    }
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto answer = future.get();
    EXPECT_TRUE(answer.has_value()) << answer.error();
  }
  // The same twelve names the table marks Async; a new async command belongs in both places.
  EXPECT_EQ(names.size(), 12u);
}

// Only the sign of the direction counts. 7 takes 1.0 to 1.1, one step and not seven, and -3 takes
// it back to 1.0.
TEST(DispatchCommand, ZoomSevenStepsOnceAndMinusThreeStepsBackOnce) {
  ShellFixture f;
  ASSERT_TRUE(f.call("zoom", R"({"direction":7})").answer);
  EXPECT_DOUBLE_EQ(f.settings().snapshot().zoom, 1.1);
  ASSERT_TRUE(f.call("zoom", R"({"direction":-3})").answer);
  EXPECT_DOUBLE_EQ(f.settings().snapshot().zoom, 1.0);
  // The application's own zoom has to follow the stored one.
  EXPECT_EQ(f.app->zoom(), 1.0);
}

// "path" is there and "remove" is missing. A body that started before all its arguments were read
// could already have stored the file, so the test looks for both the entry and the "settings"
// event.
TEST(DispatchCommand, ARejectedCallRunsNoPartOfItsBody) {
  ShellFixture f;
  auto r = f.call("recent_file", R"({"path":"a.syx"})");
  ASSERT_TRUE(r.answer && !r.answer->has_value());
  EXPECT_TRUE(f.settings().snapshot().recent_files.empty());
  EXPECT_TRUE(f.app->events_named("settings").empty());
}

TEST(DispatchCommand, ASyncAnswerThatIsNotValidJsonIsRejectedNotThrown) {
  // A path that is not UTF-8 can only come from inside the program, never through the bridge.
  ShellFixture f;
  // The byte 0xFF occurs nowhere in valid UTF-8; the dot after it ends the hex escape.
  f.settings().update([](prefs::Settings& s) { s.recent_files = {"bad\xff.syx"}; });
  auto r = f.call("get_settings");
  ASSERT_TRUE(r.answer.has_value());
  EXPECT_TRUE(r.answered_at_once);
  ASSERT_FALSE(r.answer->has_value());
  // The fixed start tells the page what went wrong, and the check below makes sure the reason is
  // kept as well.
  EXPECT_TRUE(r.answer->error().starts_with("The answer could not be written as JSON: "))
      << r.answer->error();
  EXPECT_NE(r.answer->error().find("invalid UTF-8"), std::string::npos) << r.answer->error();
}

struct ParseCase {
  std::string text;
  std::optional<std::string> ok;  // the parsed object's JSON text
  std::string error = {};         // the whole text, or its start when it ends with "…"
};

TEST(ParseArguments, OneObjectWithoutDuplicateKeys) {
  const std::vector<ParseCase> parse_cases{
      {R"({})", "{}"},
      {R"({"path":"a","remove":false})", R"({"path":"a","remove":false})"},
      {R"( {"a":{"x":1},"b":{"x":1},"c":[{"x":1},{"x":2}]} )",
       R"({"a":{"x":1},"b":{"x":1},"c":[{"x":1},{"x":2}]})"},
      {R"({"path":"a","path":"b"})",
       {},
       "invalid args `path` for command `cmd`: duplicate field `path`"},
      {R"({"path":"a","\u0070ath":"b"})",
       {},
       "invalid args `path` for command `cmd`: duplicate field `path`"},
      {R"({"path":"a","path":"b","remove":false})",
       {},
       "invalid args `path` for command `cmd`: duplicate field `path`"},
      {R"({"audition":{"note":60,"note":61},"x":1})",
       {},
       "invalid args `audition` for command `cmd`: duplicate field `note`"},
      {R"({"audition":{"note":1,"channel":2,"note":3}})",
       {},
       "invalid args `audition` for command `cmd`: duplicate field `note`"},
      {R"({"x":0,"changes":[{"fingerprint":"a"},{"fingerprint":"b","add":[],"add":[]}]})",
       {},
       "invalid args `changes` for command `cmd`: duplicate field `add`"},
      {R"({"a":{"b":{"c":{"d":1,"d":2}}}})",
       {},
       "invalid args `a` for command `cmd`: duplicate field `d`"},
      {R"([1])", {}, "invalid args for command `cmd`: invalid type: sequence, expected a map"},
      {R"("text")",
       {},
       "invalid args for command `cmd`: invalid type: string \"text\", expected a map"},
      {R"(null)", {}, "invalid args for command `cmd`: invalid type: null, expected a map"},
      {R"(12)", {}, "invalid args for command `cmd`: invalid type: integer `12`, expected a map"},
      {"", {}, "invalid args for command `cmd`: …"},
      {"{", {}, "invalid args for command `cmd`: …"},
      {R"({"a":1} {"b":2})", {}, "invalid args for command `cmd`: …"},
      {R"({"a":1,})", {}, "invalid args for command `cmd`: …"},
      {"{\"a\":\"\xff\"}", {}, "invalid args for command `cmd`: …"},
      {std::string(100000, '[') + std::string(100000, ']'),
       {},
       "invalid args for command `cmd`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : parse_cases) {
    // Cut short to keep the 200000-character case out of the failure output.
    SCOPED_TRACE(c.text.substr(0, 60));
    auto r = parse_arguments("cmd", c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), *c.ok);
    } else if (c.error.ends_with("…")) {
      ASSERT_FALSE(r);
      // The mark takes several bytes in UTF-8, so its length is taken from the string and not
      // counted as one.
      const std::string start = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_TRUE(r.error().starts_with(start)) << r.error();
      EXPECT_GT(r.error().size(), start.size());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The two values contradict each other, and neither the first nor the last wins: the whole call is
// refused, with no arguments to run it on.
TEST(ParseArguments, DuplicateKeysRejectACallBeforeItsBody) {
  ShellFixture f;
  auto args = parse_arguments("recent_file", R"({"path":"a.syx","remove":true,"remove":false})");
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(),
            "invalid args `remove` for command `recent_file`: duplicate field `remove`");
}

// A null result is still a success, and an error becomes a quoted JSON string, so the page can
// parse both kinds of answer the same way.
TEST(EncodeAnswer, ResultsErrorsAndUnwritableValues) {
  EXPECT_EQ(encode_answer(Json(nullptr)).json, "null");
  EXPECT_TRUE(encode_answer(Json(nullptr)).ok);
  const Json record = Json::parse(R"({"b":1,"a":["x","é"]})");
  EXPECT_EQ(encode_answer(record).json, R"({"b":1,"a":["x","é"]})") << "keys stay in order";

  auto error = encode_answer(tl::make_unexpected(std::string("Not connected to a Prophet 12")));
  EXPECT_FALSE(error.ok);
  EXPECT_EQ(error.json, R"("Not connected to a Prophet 12")");

  // Four ways to break UTF-8: a byte that is never valid, a sequence cut off after its first byte,
  // an encoded surrogate, and a bad byte in a key instead of a value.
  for (const Json& bad : {Json("\xff"), Json::array({"ok", "a\xc3"}), Json{{"k", "\xed\xa0\x80"}},
                          Json{{"bad\xfe", 1}}}) {
    auto encoded = encode_answer(bad);
    EXPECT_FALSE(encoded.ok);
    // The replacement text has to be valid JSON itself, or the page could not read the rejection.
    auto text = Json::parse(encoded.json);
    ASSERT_TRUE(text.is_string());
    EXPECT_TRUE(text.get<std::string>().starts_with("The answer could not be written as JSON: "));
  }

  // An error text with a bad byte is not swapped for the general message. The byte becomes U+FFFD
  // (EF BF BD) and the rest of the text is kept.
  auto bad_error = encode_answer(tl::make_unexpected(std::string("Reading a\xff: gone")));
  EXPECT_FALSE(bad_error.ok);
  EXPECT_EQ(Json::parse(bad_error.json), Json("Reading a\xef\xbf\xbd: gone"));
}

}  // namespace
}  // namespace velmar::shell
