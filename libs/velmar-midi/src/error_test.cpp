/*
 * Checks the exact text of each kind of MidiError, and that port errors keep the pattern and names
 * they were given.
 */
#include "velmar/midi/error.hpp"

#include <gtest/gtest.h>

namespace velmar::midi {
namespace {

struct TextCase {
  MidiError error;
  std::string text;
};

TEST(MidiErrorTest, TextsCarryTheirPayloads) {
  // The first port row has quotes and a backslash in the pattern, a later one a tab and a newline:
  // all must come out escaped, so the text stays on one line. The location {5, 16} prints as
  // F2:17, its second number shown one higher.
  const std::vector<TextCase> cases = {
      {MidiError::init_failed("no API"), "could not initialise MIDI: no API"},
      {MidiError::no_matching_port("input", "Pro\"phet\\", {"A", "B \"x\""}),
       "no MIDI input port matches \"Pro\\\"phet\\\\\"; available: [\"A\", \"B \\\"x\\\"\"]"},
      {MidiError::no_matching_port("output", "x", {}),
       "no MIDI output port matches \"x\"; available: []"},
      {MidiError::no_matching_port("input", "a\tb\n", {"c"}),
       "no MIDI input port matches \"a\\tb\\n\"; available: [\"c\"]"},
      {MidiError::ambiguous_port("output", "Prophet", {"Prophet 12", "Prophet 12 (2)"}),
       "MIDI output pattern \"Prophet\" matches several ports: "
       "[\"Prophet 12\", \"Prophet 12 (2)\"]"},
      {MidiError::connect_failed("port busy"), "could not connect to port busy"},
      {MidiError::send_failed("buffer full"), "could not send MIDI: buffer full"},
      {MidiError::timed_out("edit buffer"),
       "timed out waiting for edit buffer (is MIDI SysEx Enable on and SysEx Cable set to this "
       "port?)"},
      {MidiError::factory_bank_read_only({5, 16}),
       "F2:17 is in a Factory bank, which is read-only"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_midi_error(c.error), c.text);
  }
}

// Matching ignores case, but the error must not: both the pattern and the names keep their own
// spelling.
TEST(MidiErrorTest, PortErrorsKeepThePatternAsGiven) {
  const MidiError e = MidiError::ambiguous_port("input", "PROPHET", {"prophet a", "Prophet b"});
  EXPECT_EQ(e.pattern, "PROPHET");
  EXPECT_EQ(e.names, (std::vector<std::string>{"prophet a", "Prophet b"}));
}

}  // namespace
}  // namespace velmar::midi
