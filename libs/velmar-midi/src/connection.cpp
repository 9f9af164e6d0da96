/*
 * Opens a pair of MIDI ports picked by pattern or by exact name, and turns the input's byte stream
 * into whole SysEx messages. Both public open functions pass a chooser to open_chosen, which lists
 * each direction's ports without the program's own, lets the chooser pick an index into that list
 * and connects the input before the output. A reply travels from the input callback through the
 * assembler and its sender to the receiver that the connection keeps. Indices given by a caller
 * count the filtered names; NamedPorts maps them back to the library's port numbers.
 */
#include "velmar/midi/connection.hpp"

#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "velmar/core/text.hpp"

namespace velmar::midi {

// The state lives in the assembler, so a message may span calls: F0 01 in one call and 02 F7 in
// the next give F0 01 02 F7.
void assemble_sysex(SysexAssembler& a, std::span<const std::uint8_t> data) noexcept {
  try {
    for (std::uint8_t b : data) {
      if (b == 0xF0) {
        // An F0 inside an open message drops that message: F0 01 F0 02 F7 sends only F0 02 F7.
        a.buffer.clear();
        a.buffer.push_back(b);
        a.inside = true;
      } else if (b == 0xF7) {
        // After an abandoned message the buffer still holds its bytes; without this check a late
        // F7 would send them as if complete.
        if (!a.inside) continue;
        a.buffer.push_back(b);
        a.inside = false;
        // A hand-over to a receiver that is gone drops the message.
        a.sender.send(std::exchange(a.buffer, {}));
      } else if (b < 0x80) {
        // Data bytes outside a message belong to something else, such as a note on, and are
        // skipped.
        if (a.inside) a.buffer.push_back(b);
      } else if (b >= 0xF8) {
        // Real-time bytes may come anywhere, even inside a SysEx message.
      } else {
        // Any other status byte ends the message unfinished; its bytes go at the next F0.
        a.inside = false;
      }
    }
  } catch (...) {
    // Only an allocation can fail here; the message being assembled is lost.
    a.buffer.clear();
    a.inside = false;
  }
}

MidiConnection::MidiConnection(std::unique_ptr<InputConnection> in,
                               std::unique_ptr<OutputConnection> out, ReplyReceiver receiver)
    : input(std::move(in)), output(std::move(out)), replies(std::move(receiver)) {}

// Closes the pair held so far, input first as in the destructor, before taking over the other's.
// Without the self check, assigning a connection to itself would close both of its ports.
MidiConnection& MidiConnection::operator=(MidiConnection&& other) noexcept {
  if (this != &other) {
    input.reset();
    output.reset();
    input = std::move(other.input);
    output = std::move(other.output);
    replies = std::move(other.replies);
    reply_timeout = other.reply_timeout;
    input_name = std::move(other.input_name);
    output_name = std::move(other.output_name);
    needs_check = other.needs_check;
  }
  return *this;
}

MidiConnection::~MidiConnection() {
  // The input goes first so that the callback stops before anything else is torn down.
  input.reset();
  output.reset();
}

// Only the name is lower-cased here, so the pattern must arrive lowered; choose_port does that
// once for the whole list. An empty pattern matches any existing name, but an index past the end
// is still false.
bool port_name_matches(std::span<const std::string> names, std::string_view lowered_pattern,
                       std::size_t index) {
  if (index >= names.size()) return false;
  return text::to_lower(names[index]).find(lowered_pattern) != std::string::npos;
}

namespace {

// One or more decimal digits after at most one '+', fitting in 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying because unsigned arithmetic wraps: after 1844674407370955161 the
    // digit 5 still fits and 6 does not. Otherwise 18446744073709551617 would wrap round to index
    // 1.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Leaves the view untouched when the prefix is missing, so a caller can try one prefix after
// another.
bool consume(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Removes one or more leading decimal digits.
bool consume_digits(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return false;
  s.remove_prefix(n);
  return true;
}

}  // namespace

// Eats the name from the left: client name, optional suffix, colon, connection name, then the end
// or an ALSA address. "velmar-inside" fails because the remaining "side" is neither empty nor
// starts with a space.
bool is_own_port_name(std::string_view name) {
  if (!consume(name, CLIENT_NAME)) return false;
  // JACK makes a client name unique with a suffix such as "-01".
  if (std::string_view rest = name; consume(rest, "-") && consume_digits(rest)) name = rest;
  // A malformed suffix such as "-x1" was not removed above, so the name still starts with '-' and
  // fails here.
  if (!consume(name, ":")) return false;
  if (!consume(name, INPUT_CONNECTION_NAME) && !consume(name, OUTPUT_CONNECTION_NAME)) {
    return false;
  }
  if (name.empty()) return true;  // JACK
  // ALSA adds " client:port".
  return consume(name, " ") && consume_digits(name) && consume(name, ":") &&
         consume_digits(name) && name.empty();
}

// The two vectors run in parallel: names[k] belongs to library port ports[k]. With an unreadable
// name at port 1 of three, ports is {0, 2} and index 1 means port 2.
NamedPorts read_port_names(PortSet& set) {
  NamedPorts out;
  std::size_t count = set.port_count();
  for (std::size_t i = 0; i < count; ++i) {
    auto name = set.port_name(i);
    if (!name || is_own_port_name(*name)) continue;
    out.names.push_back(std::move(*name));
    out.ports.push_back(i);
  }
  return out;
}

// An index within the list wins over a name. A number past the end is searched as text instead, so
// "3" finds "Beta 3" in a list of three.
tl::expected<std::size_t, MidiError> choose_port(std::string_view port_kind,
                                                 std::span<const std::string> names,
                                                 std::string_view pattern) {
  if (auto index = parse_index(pattern); index && *index < names.size()) {
    return static_cast<std::size_t>(*index);
  }
  const std::string lowered = text::to_lower(pattern);
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (port_name_matches(names, lowered, i)) hits.push_back(i);
  }
  if (hits.empty()) {
    return tl::unexpected(MidiError::no_matching_port(
        port_kind, pattern, std::vector<std::string>(names.begin(), names.end())));
  }
  // An empty pattern occurs in every name: it picks a sole port, but ends here when there are two
  // or more.
  if (hits.size() > 1) {
    std::vector<std::string> matched;
    for (std::size_t i : hits) matched.push_back(names[i]);
    return tl::unexpected(MidiError::ambiguous_port(port_kind, pattern, std::move(matched)));
  }
  return hits.front();
}

tl::expected<PortList, MidiError> port_names(PortLibrary& library) {
  PortList list;
  {
    // The inner block ends this object's life before the output side is created.
    auto input = library.create_input();
    if (!input) return tl::unexpected(MidiError::init_failed(input.error()));
    list.inputs = read_port_names(**input).names;
  }
  auto output = library.create_output();
  if (!output) return tl::unexpected(MidiError::init_failed(output.error()));
  list.outputs = read_port_names(**output).names;
  return list;
}

namespace {

// The port of the name chosen at `choice` as the set lists it now. The input just opened is
// listed among the outputs too, and may come before the chosen port.
std::size_t locate_again(PortSet& set, const NamedPorts& before, std::size_t choice) {
  // The same position is tried first, so that of two ports with equal names the chosen one is
  // kept. If the name has vanished, the old port number is used and connect decides the outcome.
  const std::string& name = before.names[choice];
  NamedPorts now = read_port_names(set);
  if (choice < now.names.size() && now.names[choice] == name) return now.ports[choice];
  for (std::size_t i = 0; i < now.names.size(); ++i) {
    if (now.names[i] == name) return now.ports[i];
  }
  return before.ports[choice];
}

using PortChooser = std::function<tl::expected<std::size_t, MidiError>(
    std::string_view kind, std::span<const std::string> names)>;

// Chooses the input, then the output (nothing is opened before both are chosen), then opens
// them. Nothing stays open on failure.
tl::expected<MidiConnection, MidiError> open_chosen(PortLibrary& library,
                                                    const PortChooser& choose) {
  auto input = library.create_input();
  if (!input) return tl::unexpected(MidiError::init_failed(input.error()));
  NamedPorts inputs = read_port_names(**input);
  auto in_choice = choose(INPUT_KIND, inputs.names);
  // An input error returns before the output side is even created, so it is the one reported when
  // both patterns are wrong.
  if (!in_choice) return tl::unexpected(in_choice.error());

  auto output = library.create_output();
  if (!output) return tl::unexpected(MidiError::init_failed(output.error()));
  NamedPorts outputs = read_port_names(**output);
  auto out_choice = choose(OUTPUT_KIND, outputs.names);
  if (!out_choice) return tl::unexpected(out_choice.error());

  ReplyChannel channel = make_reply_channel();
  // The callback must be ready before connect, since bytes may arrive once the port is open.
  // Sharing the assembler keeps the lambda copyable.
  auto assembler = std::make_shared<SysexAssembler>();
  assembler->sender = std::move(channel.sender);
  InputCallback callback = [assembler](std::span<const std::uint8_t> data) {
    assemble_sysex(*assembler, data);
  };

  auto in_conn = (*input)->connect(inputs.ports[*in_choice], std::string(INPUT_CONNECTION_NAME),
                                   std::move(callback));
  if (!in_conn) return tl::unexpected(MidiError::connect_failed(in_conn.error()));
  // The assembler now lives only inside the input connection.
  assembler.reset();

  // The list is read again here because opening the input may have shifted the output port
  // numbers.
  auto out_conn = (*output)->connect(locate_again(**output, outputs, *out_choice),
                                     std::string(OUTPUT_CONNECTION_NAME));
  if (!out_conn) {
    in_conn->reset();
    return tl::unexpected(MidiError::connect_failed(out_conn.error()));
  }
  MidiConnection connection(std::move(*in_conn), std::move(*out_conn),
                            std::move(channel.receiver));
  // The full names are kept rather than the patterns, so they can be given to
  // open_connection_by_name later.
  connection.input_name = inputs.names[*in_choice];
  connection.output_name = outputs.names[*out_choice];
  return connection;
}

}  // namespace

tl::expected<MidiConnection, MidiError> open_connection(PortLibrary& library,
                                                        std::string_view input_pattern,
                                                        std::string_view output_pattern) {
  // Capturing by reference is enough, because open_chosen calls the chooser only before it
  // returns.
  return open_chosen(library, [&](std::string_view kind, std::span<const std::string> names) {
    return choose_port(kind, names, kind == INPUT_KIND ? input_pattern : output_pattern);
  });
}

// The comparison is exact and case-sensitive, and digits are not taken as an index: "1" finds only
// a port named "1". The first of several equal names is taken.
tl::expected<MidiConnection, MidiError> open_connection_by_name(PortLibrary& library,
                                                                std::string_view input_name,
                                                                std::string_view output_name) {
  return open_chosen(
      library,
      [&](std::string_view kind,
          std::span<const std::string> names) -> tl::expected<std::size_t, MidiError> {
        const std::string_view wanted = kind == INPUT_KIND ? input_name : output_name;
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (names[i] == wanted) return i;
        }
        return tl::unexpected(MidiError::no_matching_port(
            kind, wanted, std::vector<std::string>(names.begin(), names.end())));
      });
}

}  // namespace velmar::midi
