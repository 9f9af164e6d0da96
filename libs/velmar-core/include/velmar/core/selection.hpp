#pragma once
// Selection texts naming instrument slots: "all", "user", "factory", "U1", "U1:05-10", "a, b".

#include <set>
#include <string_view>

#include <tl/expected.hpp>

#include "velmar/core/error.hpp"
#include "velmar/core/location.hpp"

namespace velmar::core {

// Ordered by bank, then program; never empty when parse_selection returns it.
using Selection = std::set<Location>;

// InvalidSelection with the first refused item (trimmed), or with the whole text when it names
// no slot at all.
tl::expected<Selection, CoreError> parse_selection(std::string_view text);

}  // namespace velmar::core
