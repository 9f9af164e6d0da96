#pragma once
// The terminal colour schemes of app/native/themes, built into the program.

#include <span>
#include <string_view>

namespace velmar::prefs {

struct EmbeddedScheme {
  std::string_view id;    // the file stem, e.g. "adwaita_light"
  std::string_view text;  // the file's bytes
};

// Every embedded scheme file, ordered by id.
std::span<const EmbeddedScheme> embedded_schemes();

}  // namespace velmar::prefs
