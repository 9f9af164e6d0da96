/*
 * Maps command names to handlers and carries JSON in and out of them. parse_arguments turns the
 * text of a call into an object, dispatch_command finds the handler and runs it, and encode_answer
 * turns an Answer into a success flag and JSON text. Synchronous handlers return their answer,
 * which is sent here; asynchronous ones take over the whole Invocation and answer through it
 * themselves. The one piece of shared state is the command table, which is built on first use and
 * constant afterwards.
 */
#include "dispatch.hpp"

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "args.hpp"
#include "audition.hpp"
#include "connection_commands.hpp"
#include "file_list.hpp"
#include "frame.hpp"
#include "init_template.hpp"
#include "overwrite_ops.hpp"
#include "read_programs.hpp"
#include "restore_points.hpp"
#include "settings_commands.hpp"
#include "sheet.hpp"
#include "tags.hpp"
#include "write_marker.hpp"
#include "themes.hpp"
#include "themes_folder.hpp"
#include "themes_folder.hpp"

namespace velmar::shell {

namespace {

// Runs on the calling thread and answers before dispatch_command returns.
using SyncCommand = std::function<Answer(AppHandle&, const Json&)>;
// Reads its arguments, hands its body to the blocking pool and answers from there.
using AsyncCommand = void (*)(AppHandlePtr, Invocation);
using Command = std::variant<SyncCommand, AsyncCommand>;

// Takes no notice of its arguments and answers null, so the name counts as a known command without
// any effect.
Answer ctrl_held_command(AppHandle&, const Json&) { return Json(nullptr); }

Answer quit_command(AppHandle& app, const Json&) {
  app.request_exit(0);
  return Json(nullptr);
}

// The function-local static is built once, even when threads race for the first call, and is read
// without a lock later. std::less<> lets a string_view be looked up without making a string.
const std::map<std::string, Command, std::less<>>& command_table() {
  static const std::map<std::string, Command, std::less<>> table = [] {
    std::map<std::string, Command, std::less<>> t;
    // emplace keeps the first entry of a name, so a second registration under the same name would
    // be ignored silently.
    auto sync = [&t](std::string name, SyncCommand f) { t.emplace(std::move(name), std::move(f)); };
    auto async = [&t](std::string name, AsyncCommand f) { t.emplace(std::move(name), f); };

    sync("list_ports", commands::list_ports_command);
    async("connect", commands::connect_command);
    sync("disconnect", commands::disconnect_command);
    async("check_connection", commands::check_connection_command);
    sync("ctrl_held", ctrl_held_command);
    async("read_programs", commands::read_programs_command);
    sync("cancel", commands::cancel_command);
    sync("add_syx", commands::add_syx_command);
    sync("close_file", commands::close_file_command);
    sync("copy_to_file", commands::copy_to_file_command);
    sync("remove_from_file", commands::remove_from_file_command);
    sync("set_file_locations", commands::set_file_locations_command);
    sync("open_syx", commands::open_syx_command);
    sync("save_syx", commands::save_syx_command);
    sync("save_syx_split", commands::save_syx_split_command);
    async("audition", commands::audition_command);
    async("write_programs", commands::write_programs_command);
    sync("cleanify_names", commands::cleanify_names_command);
    async("rename_programs", commands::rename_programs_command);
    sync("has_init_template", commands::has_init_template_command);
    async("capture_init_template", commands::capture_init_template_command);
    async("init_programs", commands::init_programs_command);
    async("swap_programs", commands::swap_programs_command);
    async("move_programs", commands::move_programs_command);
    async("copy_to_layer_b", commands::copy_to_layer_b_command);
    // This handler needs no application, so the lambda drops that argument to fit SyncCommand.
    sync("export_sheet", [](AppHandle&, const Json& a) { return sheet::export_sheet_command(a); });
    sync("backup_dir", commands::backup_dir_command);
    sync("list_restore_points", commands::list_restore_points_command);
    async("restore", commands::restore_command);
    sync("delete_restore_point", commands::delete_restore_point_command);
    sync("interrupted_write", commands::interrupted_write_command);
    sync("get_settings", prefs::get_settings_command);
    sync("zoom", prefs::zoom_command);
    sync("appearance_options", prefs::appearance_options_command);
    sync("set_appearance", prefs::set_appearance_command);
    sync("set_theme_favourite", prefs::set_theme_favourite_command);
    sync("file_themes", prefs::file_themes_command);
    sync("open_themes_folder", prefs::open_themes_folder_command);
    sync("save_theme", prefs::save_theme_command);
    sync("set_audition", prefs::set_audition_command);
    sync("set_split", prefs::set_split_command);
    sync("set_rearrange", prefs::set_rearrange_command);
    sync("recent_file", prefs::recent_file_command);
    sync("disclaimer_accepted", prefs::disclaimer_accepted_command);
    sync("accept_disclaimer", prefs::accept_disclaimer_command);
    sync("quit", quit_command);
    sync("get_tags", prefs::get_tags_command);
    sync("update_tags", prefs::update_tags_command);
    return t;
  }();
  return table;
}

std::string unwritable_text(const std::exception& e) {
  return fmt::format("The answer could not be written as JSON: {}", e.what());
}

// A value the page cannot receive as JSON fails the call instead of reaching the bridge.
Answer checked(Answer answer) {
  // A failure passes through untouched, as its text is made writable later in encode_answer. For a
  // value the dump is run just to see whether it throws, which it does on a string that is not
  // valid UTF-8.
  if (!answer) return answer;
  try {
    (void)answer->dump();
  } catch (const Json::type_error& e) {
    return tl::make_unexpected(unwritable_text(e));
  }
  return answer;
}

}  // namespace

// Errors are reported in a set order: text that is not JSON, then a duplicate key, then a document
// that is not an object. A duplicate does not stop the parse, so a syntax error further on takes
// precedence over it.
tl::expected<Json, std::string> parse_arguments(std::string_view command, std::string_view text) {
  // The parsed document keeps one value per key, so duplicates are caught while parsing: one set
  // of seen keys per open object; the frame names the argument that holds the duplicate.
  std::vector<std::set<std::string>> open_objects;
  std::string argument;
  std::optional<std::string> duplicate;
  auto watch = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // An object inside an array or another object gets its own set, so [{"x":1},{"x":2}] holds
        // no duplicate.
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        // Once a duplicate is seen, the argument that holds it stays named.
        if (!duplicate && open_objects.size() == 1) argument = key;
        if (!duplicate && !open_objects.empty() && !open_objects.back().insert(key).second) {
          duplicate = key;
        }
        break;
      }
      default:
        break;
    }
    // True keeps the value in the parsed document; the callback watches and discards nothing.
    return true;
  };
  Json args;
  try {
    args = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& e) {
    return tl::make_unexpected(fmt::format("invalid args for command `{}`: {}", command, e.what()));
  }
  if (duplicate) {
    return tl::make_unexpected(
        fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", argument, command,
                    *duplicate));
  }
  if (!args.is_object()) {
    return tl::make_unexpected(fmt::format(
        "invalid args for command `{}`: {}", command, args::invalid_type(args, "a map")));
  }
  return args;
}

// The result says whether the name is known, not whether the command succeeded. On false the
// responder has not been used, so the caller still has to answer. `app` must not be null, because
// a synchronous command receives *app.
bool dispatch_command(const AppHandlePtr& app, Invocation invocation) {
  const auto& table = command_table();
  auto it = table.find(invocation.command);
  if (it == table.end()) return false;
  if (const auto* sync = std::get_if<SyncCommand>(&it->second)) {
    invocation.responder.answer(checked((*sync)(*app, invocation.args)));
  } else {
    // The invocation is moved away here together with its responder, so nothing after this call
    // may touch it.
    std::get<AsyncCommand>(it->second)(app, std::move(invocation));
  }
  return true;
}

bool is_command(std::string_view name) { return command_table().contains(name); }

std::string not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

// The flag is true for a value and false for an error, and the text is JSON in both cases: the
// error no port becomes "no port" with its quotes. A value that cannot be written turns into a
// failure instead of throwing to the caller.
EncodedAnswer encode_answer(const Answer& answer) {
  if (answer) {
    try {
      return {true, answer->dump()};
    } catch (const Json::type_error& e) {
      return {false, Json(unwritable_text(e)).dump()};
    }
  }
  // A failure text is ours; a stray invalid byte in it is replaced rather than lost.
  return {false, Json(answer.error()).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace velmar::shell
