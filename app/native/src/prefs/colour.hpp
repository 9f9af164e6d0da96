#pragma once
// Theme colours: reading colour texts, mixing, WCAG 2.0 contrast, and turning the colours a theme
// supplies into the full set of twelve style variables.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace velmar::prefs {

// Channels on the scale 0 to 255, never rounded between steps.
struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour BLACK{0, 0, 0};
inline constexpr Colour WHITE{255, 255, 255};

struct ThemeSlot {
  std::string_view name;         // key in theme files
  std::string_view css_var;      // style variable of the web UI
  std::string_view description;  // what it colours
};

// The twelve palette slots in their fixed order.
inline constexpr std::array<ThemeSlot, 12> THEME_VARS{{
    {"background", "--bg", "behind the panes and bars"},
    {"panel", "--surface", "the patch lists, dialogs, buttons"},
    {"alt_row", "--surface-2", "table headers, tags, secondary buttons"},
    {"hover", "--hover", "under the mouse"},
    {"border", "--border", "lines between parts"},
    {"text", "--text", "names and text"},
    {"muted", "--muted", "slot numbers, hints"},
    {"accent", "--accent", "selected patches, buttons, focus"},
    {"on_accent", "--on-accent", "text on the accent"},
    {"ok", "--ok", "done, connected"},
    {"danger", "--danger", "errors, warnings"},
    {"highlight", "--highlight", "search matches"},
}};

// The colours a theme source supplies: slot names, "selected", "palette.green", "palette.red";
// other keys are carried but not used here.
using GivenColours = std::map<std::string, Colour, std::less<>>;
// A terminal scheme's settings: key ("background", "color4", ...) to colour.
using TerminalColours = std::map<std::string, Colour, std::less<>>;

struct PaletteSlot {
  std::string name;
  Colour colour;
  bool fixed = false;  // the author's own choice: reported when hard to read, never moved
};

using CssVar = std::pair<std::string, std::string>;  // [style variable, "#rrggbb"]

struct CompletedPalette {
  std::vector<CssVar> vars;  // twelve, in slot order
  bool dark = false;
  std::vector<std::string> notes;
};

// "#rgb" or "#rrggbb" in either case, surrounding white space allowed.
std::optional<Colour> parse_colour(std::string_view text);

// "#rrggbb": each channel rounded (halves away from zero) and clamped to 0..255.
std::string colour_hex(const Colour& c);

Colour mix(const Colour& a, const Colour& b, double t);
double relative_luminance(const Colour& c);
double contrast_ratio(const Colour& a, const Colour& b);

// Appends a note (fixed) or moves `colour` towards white or black (not fixed) until it reaches
// `threshold` against `reference`.
void check_contrast(std::vector<std::string>& notes, std::string_view slot, Colour& colour,
                    bool fixed, const Colour& reference, std::string_view reference_label,
                    double threshold);

// `dark` is the theme's own statement when it makes one. With `adjust` false the colours supplied
// under slot names are only reported when hard to read; with true they are moved silently.
tl::expected<CompletedPalette, std::string> complete_palette(const GivenColours& given,
                                                             std::optional<bool> dark,
                                                             bool adjust);

std::vector<CssVar> palette_css_vars(const std::vector<PaletteSlot>& slots);

tl::expected<Colour, std::string> required_terminal_colour(const TerminalColours& table,
                                                           std::string_view key);
// The colour stored under "color<n>", else `fallback` (0xRRGGBB).
Colour numbered_terminal_colour(const TerminalColours& table, int n, std::uint32_t fallback);

}  // namespace velmar::prefs
