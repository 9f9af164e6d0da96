// Any text through the text parsers and the name tidier: no crash, and their stated properties.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmar/core/core.hpp"

using namespace velmar::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto loc = parse_location(text)) {
    if (loc->bank >= BANK_COUNT || loc->program >= PROGRAMS_PER_BANK) std::abort();
    // Locations are compared, not texts, because spellings differ: "u1:5" comes back as "U1:05".
    if (parse_location(fmt_location(*loc)) != loc) std::abort();
  } else if (loc.error() != CoreError::invalid_location(text)) {
    std::abort();
  }

  if (const auto sel = parse_selection(text)) {
    if (sel->empty() || sel->size() > 792) std::abort();
    for (const auto& l : *sel) {
      if (l.bank >= BANK_COUNT || l.program >= PROGRAMS_PER_BANK) std::abort();
    }
  } else if (sel.error().kind != CoreErrorKind::InvalidSelection) {
    std::abort();
  }

  const std::string tidied = cleanify_name(text);
  if (tidied.size() != text.size() || cleanify_name(tidied) != tidied) std::abort();

  Program p;
  if (set_program_name(p, text)) {
    // Trailing spaces cannot be told from the field's padding, so they are cut before comparing.
    // For empty or all-space text the search gives npos, and adding 1 wraps to 0, which leaves an
    // empty name.
    if (program_name(p) != std::string(text.substr(0, text.find_last_not_of(' ') + 1))) {
      std::abort();
    }
    // Tidying changes letter case and nothing else, so an accepted name must stay acceptable.
    if (!validate_name(tidied)) std::abort();
  }
  (void)quote_text(text);
  return 0;
}
