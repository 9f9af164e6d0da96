/*
 * Turns the few colours a theme gives into a full set of CSS variables, deriving the missing ones
 * and keeping the text legible. Colours are held as doubles from 0 to 255 per channel and become
 * whole numbers only when written as hex. complete_palette first settles background and panel,
 * then fills the slots in THEME_VARS order, then runs the contrast checks, which either move a
 * slot's colour or add a note. The CSS text is made last, so it carries the adjusted colours. The
 * terminal colour lookups at the end stand apart from that path.
 */
#include "colour.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velmar/core/text.hpp"

namespace velmar::prefs {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Colour from_rgb(std::uint32_t rgb) {
  return {static_cast<double>((rgb >> 16) & 0xff), static_cast<double>((rgb >> 8) & 0xff),
          static_cast<double>(rgb & 0xff)};
}

// Undoes the sRGB curve for one channel, 0 to 255 in and 0 to 1 out, because luminance weights
// only hold for linear light. Mid grey 128 comes out near 0.22, not 0.5.
double linear(double v) {
  double s = v / 255.0;
  return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

std::optional<Colour> find(const GivenColours& given, std::string_view key) {
  auto it = given.find(key);
  if (it == given.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<Colour> parse_colour(std::string_view text) {
  auto t = text::trim_space(text);
  if (t.empty() || t[0] != '#') return std::nullopt;
  int d[6];
  const auto digits = t.substr(1);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int v = hex_digit(digits[i]);
    if (v < 0) return std::nullopt;
    // Digits past the sixth are still checked but not stored, which keeps the write inside the
    // array; the length is judged after the loop, and only slots that were filled are read.
    if (i < 6) d[i] = v;
  }
  if (digits.size() == 6) {
    return Colour{static_cast<double>(d[0] * 16 + d[1]), static_cast<double>(d[2] * 16 + d[3]),
                  static_cast<double>(d[4] * 16 + d[5])};
  }
  // In the short form each digit stands for itself doubled, and 17 * d equals 16 * d + d: "8"
  // gives 136, which is 0x88.
  if (digits.size() == 3) {
    return Colour{static_cast<double>(d[0] * 17), static_cast<double>(d[1] * 17),
                  static_cast<double>(d[2] * 17)};
  }
  return std::nullopt;
}

std::string colour_hex(const Colour& c) {
  auto channel = [](double v) {
    double r = std::round(v);  // halves away from zero
    if (!(r >= 0)) r = 0;      // also NaN
    if (r > 255) r = 255;
    return static_cast<unsigned>(r);
  };
  return fmt::format("#{:02x}{:02x}{:02x}", channel(c.red), channel(c.green), channel(c.blue));
}

// A t of 0 gives a and 1 gives b; t isn't clamped. Black mixed toward white by 0.2 has 51 in each
// channel, #333333.
Colour mix(const Colour& a, const Colour& b, double t) {
  return {a.red + t * (b.red - a.red), a.green + t * (b.green - a.green),
          a.blue + t * (b.blue - a.blue)};
}

double relative_luminance(const Colour& c) {
  return 0.0722 * linear(c.blue) + (0.7152 * linear(c.green) + 0.2126 * linear(c.red));
}

// The order of the two colours doesn't matter. The result runs from 1 for equal luminance to 21
// for black on white, and the 0.05 keeps the divisor above zero.
double contrast_ratio(const Colour& a, const Colour& b) {
  double la = relative_luminance(a);
  double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A fixed colour is left as it is and only noted; any other is changed in place without a note.
void check_contrast(std::vector<std::string>& notes, std::string_view slot, Colour& colour,
                    bool fixed, const Colour& reference, std::string_view reference_label,
                    double threshold) {
  double ratio = contrast_ratio(colour, reference);
  if (ratio >= threshold) return;
  if (fixed) {
    notes.push_back(fmt::format("{} is hard to read on {} (contrast {:.1f}:1, {}:1 or more is easier)",
                                slot, reference_label, ratio, threshold));
    return;
  }
  // Heads for whichever of black and white contrasts more with the reference, so a dark panel
  // pulls the colour lighter.
  const Colour target =
      contrast_ratio(reference, BLACK) < contrast_ratio(reference, WHITE) ? WHITE : BLACK;
  // Steps of 5% stop at the first that passes, staying as near the starting colour as the steps
  // allow. Step 20 is the target itself, whose contrast is at least about 4.58, enough for the
  // thresholds of 3 and 4.5 used below.
  for (int k = 1; k <= 20; ++k) {
    Colour candidate = mix(colour, target, k * 0.05);
    if (contrast_ratio(candidate, reference) >= threshold) {
      colour = candidate;
      return;
    }
  }
}

std::vector<CssVar> palette_css_vars(const std::vector<PaletteSlot>& slots) {
  std::vector<CssVar> out;
  out.reserve(slots.size());
  for (const auto& s : slots) {
    std::string var;
    for (const auto& slot : THEME_VARS) {
      if (slot.name == s.name) var = std::string(slot.css_var);
    }
    out.emplace_back(std::move(var), colour_hex(s.colour));
  }
  return out;
}

tl::expected<CompletedPalette, std::string> complete_palette(const GivenColours& given,
                                                             std::optional<bool> dark,
                                                             bool adjust) {
  const auto text = find(given, "text");
  if (!text) return tl::make_unexpected("it needs a text colour (text = \"#rrggbb\")");
  const auto accent = find(given, "accent");
  if (!accent) return tl::make_unexpected("it needs an accent colour (accent = \"#rrggbb\")");

  auto background = find(given, "background");
  auto panel = find(given, "panel");
  if (background && !panel) {
    // A white background with black text gives a panel of 247.35 per channel, #f7f7f7.
    panel = mix(*background, *text, 0.03);
  } else if (panel && !background) {
    background = mix(*panel, BLACK, relative_luminance(*panel) < 0.18 ? 0.2 : 0.05);
  } else if (!panel && !background) {
    return tl::make_unexpected(
        "it needs a background or panel colour (panel = \"#rrggbb\")");
  }

  // The caller's choice wins over the measured panel. Near a luminance of 0.18 black and white
  // contrast about equally with a colour.
  const bool is_dark = dark ? *dark : relative_luminance(*panel) < 0.18;
  const Colour ok_default = from_rgb(is_dark ? 0x4cc27c : 0x2e9e5b);
  const Colour danger_default = from_rgb(is_dark ? 0xf06a5f : 0xd0453a);
  const Colour selected = find(given, "selected").value_or(from_rgb(is_dark ? 0xe0af68 : 0xdf8e1d));

  Colour on_accent = WHITE;
  {
    bool found = false;
    // The order is the preference: the theme's own panel and text colours are tried before plain
    // black and white.
    for (const Colour& c : {*panel, *text, BLACK, WHITE}) {
      if (contrast_ratio(c, *accent) >= 4.5) {
        on_accent = c;
        found = true;
        break;
      }
    }
    if (!found && contrast_ratio(BLACK, *accent) > contrast_ratio(WHITE, *accent)) on_accent = BLACK;
  }

  auto derived = [&](std::string_view slot) -> Colour {
    if (slot == "background") return *background;
    if (slot == "panel") return *panel;
    if (slot == "alt_row") return mix(*panel, *text, 0.09);
    if (slot == "hover") return mix(*panel, *text, 0.06);
    if (slot == "border") return mix(*panel, *text, 0.2);
    if (slot == "text") return *text;
    if (slot == "muted") return mix(*text, *panel, 0.3);
    if (slot == "accent") return *accent;
    if (slot == "on_accent") return on_accent;
    if (slot == "ok") return find(given, "palette.green").value_or(ok_default);
    if (slot == "danger") return find(given, "palette.red").value_or(danger_default);
    return mix(*panel, selected, 0.35);  // highlight
  };

  std::vector<PaletteSlot> slots;
  slots.reserve(THEME_VARS.size());
  for (const auto& slot : THEME_VARS) {
    if (auto own = find(given, slot.name)) {
      // A given colour is fixed unless adjusting was asked for; a derived one may always be moved.
      slots.push_back({std::string(slot.name), *own, !adjust});
    } else {
      slots.push_back({std::string(slot.name), derived(slot.name), false});
    }
  }
  // Returns a reference into the vector, so nothing may be added to slots while one is in use.
  auto slot = [&](std::string_view name) -> PaletteSlot& {
    for (auto& s : slots) {
      if (s.name == name) return s;
    }
    return slots.front();  // unreachable: every slot name is in the list
  };

  CompletedPalette result;
  const Colour panel_colour = slot("panel").colour;
  struct Check {
    std::string_view slot;
    Colour reference;
    std::string_view label;
    double threshold;
  };
  const Check checks[] = {
      {"text", panel_colour, "the panel", 4.5},   {"muted", panel_colour, "the panel", 4.5},
      {"accent", panel_colour, "the panel", 3},   {"on_accent", *accent, "the accent", 4.5},
      {"ok", panel_colour, "the panel", 4.5},     {"danger", panel_colour, "the panel", 4.5},
  };
  for (const auto& c : checks) {
    auto& s = slot(c.slot);
    check_contrast(result.notes, s.name, s.colour, s.fixed, c.reference, c.label, c.threshold);
  }

  // Read after the checks, since they may have moved the text colour that the highlight must suit.
  const Colour text_colour = slot("text").colour;
  auto& highlight = slot("highlight");
  if (highlight.fixed) {
    double ratio = contrast_ratio(highlight.colour, text_colour);
    if (ratio < 4.5) {
      result.notes.push_back(fmt::format(
          "text is hard to read on the highlight (contrast {:.1f}:1, 4.5:1 or more is easier)",
          ratio));
    }
  } else {
    // Fades the highlight toward the panel until text on it reaches 4.6, a little above the 4.5
    // asked of a fixed one. Step 0 keeps a colour that already passes; if no step does, the panel
    // colour itself remains.
    Colour candidate = highlight.colour;
    for (int j = 0; j <= 20; ++j) {
      candidate = mix(highlight.colour, panel_colour, j * 0.05);
      if (contrast_ratio(candidate, text_colour) >= 4.6) break;
    }
    highlight.colour = candidate;
  }

  result.vars = palette_css_vars(slots);
  result.dark = is_dark;
  return result;
}

tl::expected<Colour, std::string> required_terminal_colour(const TerminalColours& table,
                                                           std::string_view key) {
  auto it = table.find(key);
  if (it == table.end()) return tl::make_unexpected(fmt::format("the kitty theme has no {} colour", key));
  return it->second;
}

// Unlike the required lookup, a missing entry is no error: n = 4 looks for "color4" and otherwise
// uses the fallback, packed as 0xRRGGBB.
Colour numbered_terminal_colour(const TerminalColours& table, int n, std::uint32_t fallback) {
  auto it = table.find(fmt::format("color{}", n));
  if (it == table.end()) return from_rgb(fallback);
  return it->second;
}

}  // namespace velmar::prefs
