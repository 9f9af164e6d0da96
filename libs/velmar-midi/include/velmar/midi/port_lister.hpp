#pragma once
// Port listing for a caller that lists often (the UI polls every two seconds, on the main thread).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <tl/expected.hpp>

#include "velmar/midi/connection.hpp"
#include "velmar/midi/error.hpp"
#include "velmar/midi/port_library.hpp"

namespace velmar::midi {

// How long the listing objects serve before they are replaced in the background.
inline constexpr std::chrono::seconds LISTER_RENEWAL{15};

// Lists ports as port_names does, through one input and one output object kept between calls:
// creating them costs far more than listing (under JACK each is a client of the server). The
// objects are created on the first call. Once they are older than `renew_after`, a call starts
// replacing them on a thread of its own, so that a restarted MIDI service is seen again (a JACK
// client outlives its server and goes on listing the ports it last knew); a replacement that
// fails drops them, and the next call tries to create them again. Safe to call from any thread.
class PortLister {
 public:
  explicit PortLister(PortLibrary& library,
                      std::chrono::steady_clock::duration renew_after = LISTER_RENEWAL);
  // Waits for a replacement in progress.
  ~PortLister();
  PortLister(const PortLister&) = delete;
  PortLister& operator=(const PortLister&) = delete;

  // InitFailed when the objects cannot be created.
  tl::expected<PortList, MidiError> list();

  // Blocks until no replacement is in progress.
  void wait_for_renewal();

 private:
  void renew();

  PortLibrary& library_;
  const std::chrono::steady_clock::duration renew_after_;
  std::mutex mutex_;  // everything below
  std::condition_variable renewed_;
  std::unique_ptr<MidiInput> input_;
  std::unique_ptr<MidiOutput> output_;
  std::chrono::steady_clock::time_point created_;
  bool renewing_ = false;
  std::thread renewal_;
};

}  // namespace velmar::midi
