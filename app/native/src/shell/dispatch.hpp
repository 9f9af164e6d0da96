#pragma once
// The native end of every UI call: argument parsing, the table of the 48 commands, answers as text.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "invocation.hpp"

namespace velmar::shell {

// Parses the UI's argument text: must be one JSON object without duplicate keys (at any depth);
// the failure is the invalid-args text naming the duplicate key, or a text for a non-object.
tl::expected<Json, std::string> parse_arguments(std::string_view command, std::string_view text);

// Runs one call. False when the name is none of the 48 commands; the call is then not answered
// here (the shell rejects it with not_found_text).
bool dispatch_command(const AppHandlePtr& app, Invocation invocation);

// Whether the name is one of the 48 commands, compared exactly.
bool is_command(std::string_view name);

// "Command <name> not found"
std::string not_found_text(std::string_view command);

// An answer as the text the page gets: {ok, JSON text}. A value that cannot be written as JSON
// (invalid UTF-8) becomes a rejection with a text.
struct EncodedAnswer {
  bool ok;
  std::string json;
};
EncodedAnswer encode_answer(const Answer& answer);

}  // namespace velmar::shell
