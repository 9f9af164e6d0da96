#pragma once
// What the MIDI libraries print while a port object is created. libasound and libjack write their
// own messages to the terminal, and RtMidi writes to std::cerr while it constructs an object
// (before an error callback can be set). The port listing creates objects again at every poll
// while MIDI is not working, so a problem that stays the same would be written every two
// seconds; here it is written once, and again only once it has changed or gone and come back.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::midi::detail {

enum class ObjectKind { input, output };

// The lines of the latest attempt of each kind. A line is written when neither kind's latest
// attempt had it: the input and the output object print the same library lines.
class StandingLines {
 public:
  // The lines of a new attempt of `kind`, in order; answers those to write (each once).
  std::vector<std::string> admit(ObjectKind kind, std::vector<std::string> lines);

 private:
  std::array<std::vector<std::string>, 2> standing_;
};

// Catches what the libraries print during attempts and writes it through `write`, filtered by
// StandingLines. Messages outside an attempt go to the terminal as the libraries would write them.
class LibraryMessages {
 public:
  using Writer = std::function<void(std::string_view line)>;
  explicit LibraryMessages(Writer write);
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // Runs `attempt`, which creates a port object of `kind`, with the libraries' messages caught.
  // One attempt at a time in the whole process.
  template <typename Attempt>
  auto during(ObjectKind kind, Attempt&& attempt) {
    auto caught = begin(kind);
    return attempt();
  }

 private:
  class Catching;
  struct EndCatching {
    void operator()(Catching* catching) const noexcept;
  };
  std::unique_ptr<Catching, EndCatching> begin(ObjectKind kind);

  Writer write_;
  StandingLines standing_;
};

// The process's instance, writing to stderr. The first call routes libasound's and libjack's
// messages, and std::cerr, through it for the rest of the process.
LibraryMessages& library_messages();

// Splits text into its lines without the empty ones and without trailing blanks.
std::vector<std::string> text_lines(std::string_view text);

}  // namespace velmar::midi::detail
