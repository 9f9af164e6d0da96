/*
 * Pins the colour functions to worked values. Most tests are tables whose rows go through one
 * loop, so a new case is one more row. The early tests settle parsing, mixing, luminance, contrast
 * and hex output; the palette tests then build on them, passing a GivenColours map to
 * complete_palette and comparing the finished "#rrggbb" texts and notes. Expected texts are
 * literals wherever the arithmetic is short, so a changed mixing factor, threshold or slot order
 * shows up as a failed comparison.
 */
#include "colour.hpp"

#include <gtest/gtest.h>

namespace velmar::prefs {
namespace {

// Unpacks 0xRRGGBB, so rgb(0x102030) is {16, 32, 48}. Red is not masked: an argument above
// 0xffffff would give a red channel above 255.
Colour rgb(std::uint32_t v) {
  return {static_cast<double>(v >> 16), static_cast<double>((v >> 8) & 0xff),
          static_cast<double>(v & 0xff)};
}

// Looks a style variable up by its CSS name. An absent one yields a text that no colour can equal,
// so the comparison fails with a readable message.
std::string var(const CompletedPalette& p, std::string_view css) {
  for (const auto& [k, v] : p.vars) {
    if (k == css) return v;
  }
  return "(missing)";
}

// Rows with nullopt must be refused as a whole; no partial reading is accepted.
TEST(ParseColour, ReadsThreeAndSixDigitFormsOnly) {
  struct Case {
    const char* text;
    std::optional<Colour> want;
  };
  // Each digit of the short form stands for a doubled one: A, B, C become 0xAA = 170, 0xBB = 187,
  // 0xCC = 204.
  const Colour abc{170, 187, 204};
  // "#12 345" and "#+1a2b3" have exactly six characters after the hash, so a length check alone
  // would let them through. Each character has to be a hex digit; a number parser that accepts a
  // sign is not enough.
  const Case cases[] = {
      {"#ABC", abc},
      {"#abc", abc},
      {"  #aabbcc\t", abc},
      {"\u00a0#AaBbCc\u3000", abc},  // Unicode white space, not only ASCII
      {"#000", Colour{0, 0, 0}},
      {"#fF0080", Colour{255, 0, 128}},
      {"#abcd", std::nullopt},
      {"aabbcc", std::nullopt},
      {"#ggg", std::nullopt},
      {"#12 345", std::nullopt},
      {"#12", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"#aabbccdd", std::nullopt},
      {"#+1a2b3", std::nullopt},
      {"red", std::nullopt},
      {"rgb(1, 2, 3)", std::nullopt},
      {"#\uff11\uff12\uff13", std::nullopt},  // full-width digits are not ASCII hex
  };
  // Two empty optionals compare equal, so one comparison serves both the accepted and the refused
  // texts.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_colour(c.text), c.want) << c.text;
  }
}

TEST(ColourMaths, MixLuminanceAndContrastFollowWcag) {
  // The weight belongs to the second colour: 0 gives back the first one and 1 the second, both
  // exactly.
  EXPECT_EQ(mix(rgb(0x000000), rgb(0xffffff), 0.0), rgb(0x000000));
  EXPECT_EQ(mix(rgb(0x000000), rgb(0xffffff), 1.0), rgb(0xffffff));
  // Halfway per channel: 16 and 32 give 24, 32 and 48 give 40, 48 and 64 give 56.
  const Colour half = mix(rgb(0x102030), rgb(0x203040), 0.5);
  EXPECT_DOUBLE_EQ(half.red, 24);
  EXPECT_DOUBLE_EQ(half.green, 40);
  EXPECT_DOUBLE_EQ(half.blue, 56);

  EXPECT_DOUBLE_EQ(relative_luminance(BLACK), 0);
  EXPECT_DOUBLE_EQ(relative_luminance(WHITE), 1);
  // For a grey the channel weights add up to one, leaving the curve of a single channel: 32 / 255
  // = 0.1255, and ((0.1255 + 0.055) / 1.055) ^ 2.4 is about 0.0144.
  EXPECT_NEAR(relative_luminance(rgb(0x202020)), 0.0144, 1e-4);
  // The linear segment below 0.03928: 10/255 = 0.0392 stays linear.
  EXPECT_NEAR(relative_luminance(rgb(0x0a0a0a)), (10.0 / 255) / 12.92, 1e-12);

  // (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is. The swapped call below must agree,
  // because the lighter colour goes on top whichever argument it is.
  EXPECT_DOUBLE_EQ(contrast_ratio(BLACK, WHITE), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(WHITE, BLACK), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(rgb(0x777777), rgb(0x777777)), 1);
  // This grey falls just short of 4.5 yet prints as 4.5 with one decimal, which is why later tests
  // use it for the borderline case.
  EXPECT_NEAR(contrast_ratio(rgb(0x777777), WHITE), 4.478, 1e-3);
  EXPECT_NEAR(contrast_ratio(rgb(0xd0453a), WHITE), 4.57, 5e-3);
  EXPECT_NEAR(contrast_ratio(rgb(0x2e9e5b), WHITE), 3.4, 0.05);
}

TEST(ColourHex, RoundsHalvesAwayFromZeroAndClamps) {
  // 242.25 goes down to 242 (f2), 25.6 up to 26 (1a), and the half in 0.5 up to 1 rather than to
  // the even 0.
  EXPECT_EQ(colour_hex({242.25, 25.6, 0.5}), "#f21a01");
  // 255.4 rounds to 255, -3 is clamped to 0, and 254.5 rounds up to 255.
  EXPECT_EQ(colour_hex({255.4, -3, 254.5}), "#ff00ff");
  EXPECT_EQ(colour_hex({300, 1e9, -1e9}), "#ffff00");
  EXPECT_EQ(colour_hex({170, 187, 204}), "#aabbcc");
}

// A fixed colour must come back unchanged with one note; any other must come back readable with
// none.
TEST(CheckContrast, NotesAFixedColourAndMovesAnyOther) {
  struct Case {
    const char* what;
    Colour colour;
    bool fixed;
    Colour reference;
    const char* label;
    double threshold;
    std::vector<std::string> notes;
    std::string after;
  };
  // Each step covers 5% of the distance between the starting colour and the target, without
  // compounding. One step from 0x77 gives 119 x 0.95 = 113.05, so 71. Three steps take the green
  // of 2e9e5b to 158 x 0.85 = 134.3, so 86; compounding would give 87. Eight steps from 0x33
  // towards white give 51 + 204 x 0.4 = 132.6, so 85.
  const Case cases[] = {
      {"passes: untouched", rgb(0x000000), false, WHITE, "the panel", 4.5, {}, "#000000"},
      {"fixed: the printed ratio may equal the threshold", rgb(0x777777), true, WHITE, "the panel",
       4.5, {"text is hard to read on the panel (contrast 4.5:1, 4.5:1 or more is easier)"},
       "#777777"},
      {"fixed: a whole threshold prints without decimals", rgb(0xcccccc), true, WHITE, "the panel",
       3, {"text is hard to read on the panel (contrast 1.6:1, 3:1 or more is easier)"}, "#cccccc"},
      {"moved towards black on a light reference, first step", rgb(0x777777), false, WHITE,
       "the panel", 4.5, {}, "#717171"},
      {"moved towards black, third step", rgb(0x2e9e5b), false, WHITE, "the panel", 4.5, {},
       "#27864d"},
      {"moved towards white on a dark reference", rgb(0x333333), false, rgb(0x101010), "the panel",
       4.5, {}, "#858585"},  // eighth step
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    // A copy, because check_contrast changes its argument in place and the table is const.
    Colour colour = c.colour;
    check_contrast(notes, "text", colour, c.fixed, c.reference, c.label, c.threshold);
    EXPECT_EQ(notes, c.notes) << c.what;
    EXPECT_EQ(colour_hex(colour), c.after) << c.what;
    // The fixed rows stay below their threshold by design, so only moved or passing colours are
    // held to it. The ratio is taken from the unrounded channels.
    if (!c.fixed) {
      EXPECT_GE(contrast_ratio(colour, c.reference), c.threshold) << c.what;
    }
  }
}

TEST(CompletePalette, LightThemeFromTextAccentAndAWhitePanel) {
  const GivenColours given{{"text", rgb(0x000000)}, {"accent", rgb(0x0060c0)}, {"panel", WHITE}};
  auto p = complete_palette(given, std::nullopt, false);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->dark);
  // Spelled out instead of read from THEME_VARS, so that reordering that table fails here.
  const std::vector<std::string> order = {"--bg",     "--surface", "--surface-2", "--hover",
                                          "--border", "--text",    "--muted",     "--accent",
                                          "--on-accent", "--ok",   "--danger",    "--highlight"};
  // Has to stop the test on failure, since the loop below indexes the vector by position.
  ASSERT_EQ(p->vars.size(), 12u);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(p->vars[i].first, order[i]);
  EXPECT_EQ(var(*p, "--bg"), "#f2f2f2");       // 255 x 0.95 = 242.25
  EXPECT_EQ(var(*p, "--danger"), "#d0453a");   // 4.57 on white: passes as it is
  EXPECT_EQ(var(*p, "--ok"), "#27864d");       // 3.4 on white: third step towards black
  EXPECT_EQ(var(*p, "--surface-2"), "#e8e8e8");  // 255 x 0.91
  // 0xcc is 204, a fifth of the way from the white panel to the black text.
  EXPECT_EQ(var(*p, "--border"), "#cccccc");
  EXPECT_EQ(var(*p, "--on-accent"), "#ffffff");  // the panel itself reads on the accent
  // The supplied colours read well on white, and the default ok colour that had to move is not the
  // author's, so nothing is reported.
  EXPECT_TRUE(p->notes.empty());
}

TEST(CompletePalette, DarknessComesFromThePanelUnlessTheThemeSays) {
  struct Case {
    std::uint32_t panel;
    // An empty optional leaves the decision to the panel, whereas false is a statement of its own.
    // The two rows with a black panel differ only in this and end with different defaults.
    std::optional<bool> dark;
    bool want_dark;
    std::string background;
    std::string ok;  // the default, which reads well enough to stay
  };
  const Case cases[] = {
      {0x202020, std::nullopt, true, "#1a1a1a", "#4cc27c"},  // 32 x 0.8 = 25.6
      {0x000000, false, false, "#000000", "#2e9e5b"},        // stated light: light defaults
      {0xffffff, std::nullopt, false, "#f2f2f2", "#27864d"},
      {0x000000, std::nullopt, true, "#000000", "#4cc27c"},
  };
  for (const auto& c : cases) {
    // The text is picked to contrast with the panel. Comparing packed values works because the
    // panels here are greys, whose packed order is also their order of brightness.
    const GivenColours given{
        {"text", c.panel < 0x808080 ? WHITE : BLACK}, {"accent", rgb(0x3070d0)}, {"panel", rgb(c.panel)}};
    auto p = complete_palette(given, c.dark, true);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->dark, c.want_dark) << c.panel;
    EXPECT_EQ(var(*p, "--bg"), c.background) << c.panel;
    EXPECT_EQ(var(*p, "--ok"), c.ok) << c.panel;
  }
}

// Only the first missing colour is named, in the order text, accent, panel: the empty map lacks
// all three and reports the text. The last row shows that "selected" does not stand in for a
// panel.
TEST(CompletePalette, MissingColoursAreReportedInOrder) {
  struct Case {
    GivenColours given;
    std::string error;
  };
  const std::string no_text = "it needs a text colour (text = \"#rrggbb\")";
  const std::string no_accent = "it needs an accent colour (accent = \"#rrggbb\")";
  const std::string no_panel = "it needs a background or panel colour (panel = \"#rrggbb\")";
  const Case cases[] = {
      {{}, no_text},
      {{{"accent", WHITE}, {"panel", WHITE}}, no_text},
      {{{"text", WHITE}, {"panel", WHITE}}, no_accent},
      {{{"text", WHITE}, {"accent", WHITE}, {"selected", WHITE}}, no_panel},
  };
  for (const auto& c : cases) {
    auto p = complete_palette(c.given, std::nullopt, false);
    // error() may only be called on a result without a value, so a success has to end the test
    // here.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.error);
  }
}

TEST(CompletePalette, OnlyThePanelOrOnlyTheBackgroundDerivesTheOther) {
  auto from_bg = complete_palette({{"text", WHITE}, {"accent", rgb(0x3070d0)}, {"background", BLACK}},
                                  std::nullopt, true);
  ASSERT_TRUE(from_bg);
  // 7.65 rounds to 8, which is 08 in hex.
  EXPECT_EQ(var(*from_bg, "--surface"), "#080808");  // 255 x 0.03 = 7.65
  EXPECT_EQ(var(*from_bg, "--bg"), "#000000");
}

TEST(CompletePalette, AuthorsColoursGetNotesInSlotOrderAndStay) {
  // Every checked slot reads badly: text, muted, accent, on_accent, ok, danger, highlight.
  const GivenColours given{{"panel", WHITE},          {"text", rgb(0x777777)},
                           {"muted", rgb(0xaaaaaa)},  {"accent", rgb(0xdddddd)},
                           {"on_accent", rgb(0xeeeeee)}, {"ok", rgb(0x88ff88)},
                           {"danger", rgb(0xff8888)}, {"highlight", rgb(0x999999)}};
  auto p = complete_palette(given, std::nullopt, false);
  ASSERT_TRUE(p);
  // Guards the indexing below. The seventh note concerns the highlight but is worded as the text
  // on it, since the highlight is a background.
  ASSERT_EQ(p->notes.size(), 7u);
  const char* starts[] = {"text is hard to read on the panel (contrast 4.5:1, 4.5:1",
                          "muted is hard to read on the panel",
                          "accent is hard to read on the panel (contrast 1.4:1, 3:1 or more",
                          "on_accent is hard to read on the accent",
                          "ok is hard to read on the panel",
                          "danger is hard to read on the panel",
                          "text is hard to read on the highlight (contrast 1.6:1, 4.5:1 or more is easier)"};
  for (std::size_t i = 0; i < 7; ++i) {
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // wording after each prefix is left open.
    EXPECT_EQ(p->notes[i].rfind(starts[i], 0), 0u) << p->notes[i];
  }
  EXPECT_EQ(var(*p, "--text"), "#777777");
  EXPECT_EQ(var(*p, "--highlight"), "#999999");

  // The same colours from a source that is adjusted: no notes, and text moved one step.
  auto adjusted = complete_palette(given, std::nullopt, true);
  ASSERT_TRUE(adjusted);
  // With adjust on, the same seven failures are repaired instead of reported.
  EXPECT_TRUE(adjusted->notes.empty());
  EXPECT_EQ(var(*adjusted, "--text"), "#717171");
}

// The first candidate that reads on the accent wins, so a row for a later candidate needs the
// earlier ones to fail. In the last row black reaches about 4.69 on 0x777777 and white only 4.478.
TEST(CompletePalette, OnAccentIsThePanelTheTextBlackOrWhiteInThatOrder) {
  struct Case {
    std::uint32_t panel, text, accent;
    std::string want;
  };
  const Case cases[] = {
      {0xffffff, 0x000000, 0x204080, "#ffffff"},  // the panel reads on a dark accent
      {0x222222, 0xffffff, 0x204080, "#ffffff"},  // the text
      {0x202020, 0x303030, 0xe0e0e0, "#202020"},  // the panel again (dark panel, light accent)
      {0xc0c0c0, 0xd0d0d0, 0xe0e0e0, "#000000"},  // neither: black
      {0x808080, 0x909090, 0x304050, "#ffffff"},  // neither: white
      // A mid-grey accent: black reads on it, the panel and the text do not.
      {0x777777, 0x787878, 0x777777, "#000000"},
  };
  for (const auto& c : cases) {
    auto p = complete_palette({{"panel", rgb(c.panel)}, {"text", rgb(c.text)}, {"accent", rgb(c.accent)}},
                              std::nullopt, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(var(*p, "--on-accent"), c.want) << std::hex << c.accent;
  }
}

TEST(CompletePalette, DerivedHighlightMovesTowardsThePanelUntilTheTextReads) {
  // Plenty of contrast: the derived highlight stays mix(panel, selected, 0.35).
  auto p = complete_palette({{"panel", WHITE}, {"text", BLACK}, {"accent", rgb(0x204080)},
                             {"selected", rgb(0xff0000)}},
                            std::nullopt, false);
  ASSERT_TRUE(p);
  // Here the green and blue channels are 255 x 0.65 = 165.75, so the expected text is #ffa6a6.
  EXPECT_EQ(var(*p, "--highlight"), colour_hex(mix(WHITE, rgb(0xff0000), 0.35)));

  // Even the panel gives the author's grey text less than 4.6: the highlight ends as the panel.
  auto low = complete_palette({{"panel", WHITE}, {"text", rgb(0x999999)}, {"accent", rgb(0x204080)}},
                              std::nullopt, false);
  ASSERT_TRUE(low);
  // 0x999999 on white comes to about 2.85, so no step can succeed and the search runs to its end.
  EXPECT_EQ(var(*low, "--highlight"), "#ffffff");

  // A derived highlight that needs a few steps: the first that reaches 4.6, not 4.5.
  auto steps = complete_palette({{"panel", WHITE}, {"text", rgb(0x595959)}, {"accent", rgb(0x204080)},
                                 {"selected", rgb(0x000000)}},
                                std::nullopt, false);
  ASSERT_TRUE(steps);
  // Starts at 255 x 0.65 = 165.75 per channel, where the text has a ratio of only about 2.9.
  const Colour start = mix(WHITE, BLACK, 0.35);
  Colour want = WHITE;
  // Twenty steps of 0.05 end exactly on the panel. The tenth is the first to reach 4.6, with
  // 165.75 + 89.25 x 0.5 = 210.375, or #d2d2d2.
  for (int j = 0; j <= 20; ++j) {
    want = mix(start, WHITE, j * 0.05);
    if (contrast_ratio(want, rgb(0x595959)) >= 4.6) break;
  }
  // Shows that the example really needs moving; otherwise the comparison below would not exercise
  // the search.
  EXPECT_NE(colour_hex(want), colour_hex(start));
  EXPECT_EQ(var(*steps, "--highlight"), colour_hex(want));
  // Rounding to hex can shift the ratio slightly, so the text is held to a little less than 4.6.
  EXPECT_GE(contrast_ratio(*parse_colour(var(*steps, "--highlight")), rgb(0x595959)), 4.55);
}

TEST(CompletePalette, OkAndDangerPreferOwnThenPaletteThenDefault) {
  const GivenColours base{{"panel", BLACK}, {"text", WHITE}, {"accent", rgb(0x5080ff)}};
  // Each call starts from a fresh copy of the base colours. insert keeps keys that already exist,
  // so `extra` can add slots but not replace panel, text or accent.
  auto with = [&](GivenColours extra) {
    GivenColours g = base;
    g.insert(extra.begin(), extra.end());
    auto p = complete_palette(g, std::nullopt, false);
    EXPECT_TRUE(p);
    return *p;
  };
  EXPECT_EQ(var(with({}), "--ok"), "#4cc27c");
  EXPECT_EQ(var(with({{"palette.green", rgb(0x00ff00)}}), "--ok"), "#00ff00");
  // With both present, the theme's own ok colour beats the palette's green.
  EXPECT_EQ(var(with({{"palette.green", rgb(0x00ff00)}, {"ok", rgb(0x11ee11)}}), "--ok"), "#11ee11");
  EXPECT_EQ(var(with({{"palette.red", rgb(0xff4040)}}), "--danger"), "#ff4040");
  // A palette colour that reads badly is moved silently even without adjusting.
  auto dim = with({{"palette.green", rgb(0x003300)}});
  // 0x003300 has a ratio of only about 1.5 on black. It did not come in under a slot name, so it
  // does not count as the author's fixed choice.
  EXPECT_TRUE(dim.notes.empty());
  EXPECT_NE(var(dim, "--ok"), "#003300");
  EXPECT_GE(contrast_ratio(*parse_colour(var(dim, "--ok")), BLACK), 4.5);
}

TEST(TerminalColours, RequiredAndNumberedLookups) {
  const TerminalColours table{{"background", rgb(0x101010)}, {"color4", rgb(0x0000ff)}};
  EXPECT_EQ(required_terminal_colour(table, "background").value(), rgb(0x101010));
  auto missing = required_terminal_colour(table, "foreground");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the kitty theme has no foreground colour");
  // color4 is in the table, so its value wins over the fallback; color2 below is not, so there the
  // fallback is unpacked into channels.
  EXPECT_EQ(numbered_terminal_colour(table, 4, 0x6aaaf0), rgb(0x0000ff));
  EXPECT_EQ(numbered_terminal_colour(table, 2, 0x8fcf6e), (Colour{0x8f, 0xcf, 0x6e}));
}

}  // namespace
}  // namespace velmar::prefs
