/*
 * Fetches a program from the instrument's edit buffer, stores it as a SysEx file in the
 * application data folder and reads it back when asked. A capture goes through the device session,
 * then the path, then the write, and a failure at one step returns its text before the next
 * begins. Loading treats an unreadable file as "no template", but a readable file without a
 * program as an error. The check command answers directly, while the capture command hands its
 * work to run_blocking.
 */
#include "init_template.hpp"

#include <fmt/format.h>

#include "connection_commands.hpp"
#include "file_io.hpp"
#include "frame.hpp"
#include "syx_files.hpp"
#include "velmar/core/syx.hpp"
#include "velmar/midi/error.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::commands {

tl::expected<Program, std::string> capture_edit_buffer(AppState& state) {
  auto session = open_device_session(state);
  if (!session) return tl::make_unexpected(std::move(session.error()));
  auto program = midi::request_edit_buffer(session->connection());
  // The session is still open here, so the failure text is built from the same connection the
  // request used.
  if (!program) return tl::make_unexpected(midi_failure(session->connection(), program.error()));
  return std::move(*program);
}

tl::expected<std::filesystem::path, std::string> init_template_path(const AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder) return tl::make_unexpected(std::move(folder.error()));
  return *folder / std::string(INIT_TEMPLATE_FILE);
}

tl::expected<std::optional<Program>, std::string> load_init_template(const AppHandle& app) {
  auto path = init_template_path(app);
  if (!path) return tl::make_unexpected(std::move(path.error()));
  auto bytes = read_whole_file(*path);
  // An empty file reads successfully, so it passes this line and ends in the error at the bottom.
  if (!bytes) return std::optional<Program>{};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  for (const auto& item : core::split_syx(std::span<const std::uint8_t>(data, bytes->size()))) {
    const auto* parsed = std::get_if<core::SyxParsed>(&item);
    // Spans that don't parse are passed over, so damage ahead of the first program doesn't hide
    // it.
    if (!parsed) continue;
    if (const auto* dump = std::get_if<core::ProgramDump>(&parsed->message)) {
      return std::optional<Program>{dump->data};
    }
    if (const auto* edit = std::get_if<core::EditBufferDump>(&parsed->message)) {
      return std::optional<Program>{edit->data};
    }
  }
  return tl::make_unexpected(fmt::format(
      "{} doesn't contain a program; capture the template again", display_path(*path)));
}

tl::expected<std::string, std::string> capture_init_template_blocking(AppHandle& app) {
  auto program = capture_edit_buffer(app_state(app));  // the connection is released here
  if (!program) return tl::make_unexpected(std::move(program.error()));
  auto path = init_template_path(app);
  if (!path) return tl::make_unexpected(std::move(path.error()));
  // The file holds an edit-buffer dump, one of the two message kinds load_init_template accepts.
  const core::SysexMessage message = core::EditBufferDump{*program};
  if (auto written = write_syx_file(*path, std::span(&message, 1)); !written) {
    return tl::make_unexpected(std::move(written.error()));
  }
  return core::program_name(*program);
}

tl::expected<bool, std::string> has_init_template(const AppHandle& app) {
  auto loaded = load_init_template(app);
  if (!loaded) return tl::make_unexpected(std::move(loaded.error()));
  return loaded->has_value();
}

Answer has_init_template_command(AppHandle& app, const Json&) {
  auto has = has_init_template(app);
  if (!has) return tl::make_unexpected(std::move(has.error()));
  return Json(*has);
}

void capture_init_template_command(AppHandlePtr app, Invocation invocation) {
  // The closure holds its own copy of the handle pointer, because the job may outlast this call.
  run_blocking(*app, invocation.responder,
               [app] { return to_answer(capture_init_template_blocking(*app)); });
}

}  // namespace velmar::commands
