#pragma once
// The small MIDI port interface the link is written against. The product uses RtMidi behind it
// (rtmidi_library.hpp); tests use an in-process fake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace velmar::midi {

// Called on the port library's own thread with each run of received bytes. A run may hold part
// of a SysEx message, several messages, or real-time bytes in between. Must not throw or block.
using InputCallback = std::function<void(std::span<const std::uint8_t>)>;

// An open input port. Destroying it closes the port; once the destructor returns the callback is
// never called again, and then the callback (with whatever state it holds) is destroyed.
class InputConnection {
 public:
  virtual ~InputConnection() = default;
};

// An open output port. Destroying it closes the port.
class OutputConnection {
 public:
  virtual ~OutputConnection() = default;
  // Sends one whole run: a complete SysEx message or a 3-byte channel message. The error is the
  // library's text.
  virtual tl::expected<void, std::string> send(std::span<const std::uint8_t> bytes) = 0;
};

// The ports of one kind, in the system's order, and the means to open one of them. One object
// opens at most one port.
class PortSet {
 public:
  virtual ~PortSet() = default;
  virtual std::size_t port_count() = 0;
  // The name of the port at `index`; the error is the library's text.
  virtual tl::expected<std::string, std::string> port_name(std::size_t index) = 0;
};

// The input object: lists input ports and opens one. SysEx, timing clock and active sensing
// all reach the callback; nothing is filtered.
class MidiInput : public PortSet {
 public:
  virtual tl::expected<std::unique_ptr<InputConnection>, std::string> connect(
      std::size_t index, const std::string& connection_name, InputCallback callback) = 0;
};

// The output object: lists output ports and opens one.
class MidiOutput : public PortSet {
 public:
  virtual tl::expected<std::unique_ptr<OutputConnection>, std::string> connect(
      std::size_t index, const std::string& connection_name) = 0;
};

class PortLibrary {
 public:
  virtual ~PortLibrary() = default;
  // The error is the library's initialisation text.
  virtual tl::expected<std::unique_ptr<MidiInput>, std::string> create_input() = 0;
  virtual tl::expected<std::unique_ptr<MidiOutput>, std::string> create_output() = 0;
};

}  // namespace velmar::midi
