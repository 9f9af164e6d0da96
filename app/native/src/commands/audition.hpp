#pragma once
// Auditioning a program: it goes to the instrument's edit buffer, a note starts, and a timer
// thread ends the note unless a later audition or device operation has released it already.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "invocation.hpp"
#include "settings.hpp"
#include "state.hpp"

namespace velmar::commands {

inline constexpr std::chrono::milliseconds AUDITION_NOTE_DELAY{50};
inline constexpr std::uint8_t AUDITION_VELOCITY = 100;

// The note's channel for an Audition channel of 0: the third byte of the global parameters when
// it is 1-16, else 1.
std::uint8_t channel_from_global_parameters(const std::vector<std::uint8_t>& data);

// Under the connection lock: releases the pending note, sends the edit buffer and, when the
// settings play a note, starts it and records it as pending. Answers the started note's
// generation, or none when no note was played.
tl::expected<std::optional<std::uint64_t>, std::string> audition_program(
    AppState& state, const Program& program, const prefs::Audition& audition);

// Looks the id up ("Unknown patch id <id>"), auditions a copy of its program and starts the
// note-off timer for a started note.
tl::expected<void, std::string> audition_blocking(const AppHandlePtr& app, std::uint32_t id,
                                                  const prefs::Audition& audition);

// Body of the timer thread: after `length`, Note Off for the pending note when it is still the
// one of `generation`.
void note_off_timer(const AppHandlePtr& app, std::chrono::milliseconds length,
                    std::uint64_t generation);

// Device command: "id"; the audition settings are copied when the command starts. Answers null.
void audition_command(AppHandlePtr app, Invocation invocation);

}  // namespace velmar::commands
