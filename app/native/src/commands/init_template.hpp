#pragma once
// The init template: a program captured once from the instrument's edit buffer and kept in
// init-template.syx in the application data folder, used when slots are initialised.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "invocation.hpp"
#include "state.hpp"

namespace velmar::commands {

inline constexpr std::string_view INIT_TEMPLATE_FILE = "init-template.syx";

// Under the connection lock: releases the pending note and asks for the edit buffer.
tl::expected<Program, std::string> capture_edit_buffer(AppState& state);

// init-template.syx in the application data folder, or the path resolver's error text.
tl::expected<std::filesystem::path, std::string> init_template_path(const AppHandle& app);

// The template: the first program dump or edit-buffer dump of the file. None when the file is
// missing or can't be read; "<path> doesn't contain a program; capture the template again" when
// it holds neither.
tl::expected<std::optional<Program>, std::string> load_init_template(const AppHandle& app);

// Captures the edit buffer and writes it as the template (replacing an earlier one only once the
// new file is complete); answers the program's name.
tl::expected<std::string, std::string> capture_init_template_blocking(AppHandle& app);

tl::expected<bool, std::string> has_init_template(const AppHandle& app);

// The commands as the dispatcher calls them.
Answer has_init_template_command(AppHandle& app, const Json& args);
// Device command, no arguments; answers the captured program's name.
void capture_init_template_command(AppHandlePtr app, Invocation invocation);

}  // namespace velmar::commands
