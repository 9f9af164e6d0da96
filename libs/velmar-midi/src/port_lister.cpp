/*
 * Answers port names from one input and one output object that are kept between calls. list()
 * creates the pair when it is missing; once it is older than renew_after_, list() still answers
 * from it and starts a thread in which renew() makes a new pair and swaps it in. mutex_ guards the
 * objects, created_ and renewing_, while renew() creates and destroys objects without holding it.
 */
#include "velmar/midi/port_lister.hpp"

#include <utility>

namespace velmar::midi {

namespace {

struct ListingObjects {
  std::unique_ptr<MidiInput> input;
  std::unique_ptr<MidiOutput> output;
};

tl::expected<ListingObjects, MidiError> create_objects(PortLibrary& library) {
  auto input = library.create_input();
  if (!input) return tl::unexpected(MidiError::init_failed(input.error()));
  auto output = library.create_output();
  if (!output) return tl::unexpected(MidiError::init_failed(output.error()));
  return ListingObjects{std::move(*input), std::move(*output)};
}

}  // namespace

PortLister::PortLister(PortLibrary& library, std::chrono::steady_clock::duration renew_after)
    : library_(library), renew_after_(renew_after) {}

PortLister::~PortLister() {
  // The thread uses members up to its final notify, so waiting for the flag is not enough and the
  // join must follow.
  wait_for_renewal();
  if (renewal_.joinable()) renewal_.join();
}

tl::expected<PortList, MidiError> PortLister::list() {
  std::unique_lock lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!input_ || !output_) {
    auto made = create_objects(library_);
    if (!made) return tl::unexpected(std::move(made.error()));
    input_ = std::move(made->input);
    output_ = std::move(made->output);
    created_ = now;
  } else if (!renewing_ && now - created_ >= renew_after_) {
    // The previous replacement has finished all but returning.
    if (renewal_.joinable()) renewal_.join();
    renewing_ = true;
    renewal_ = std::thread([this] { renew(); });
  }
  return PortList{read_port_names(*input_).names, read_port_names(*output_).names};
}

void PortLister::renew() {
  auto made = create_objects(library_);
  // Stays empty when creation failed; the swap then clears both members, and the next list()
  // creates again.
  ListingObjects objects;
  if (made) objects = std::move(*made);
  {
    std::lock_guard lock(mutex_);
    std::swap(input_, objects.input);
    std::swap(output_, objects.output);
    created_ = std::chrono::steady_clock::now();
  }
  // The old objects go outside the lock: closing a JACK client takes a while.
  objects = {};
  {
    std::lock_guard lock(mutex_);
    renewing_ = false;
  }
  renewed_.notify_all();
}

void PortLister::wait_for_renewal() {
  std::unique_lock lock(mutex_);
  renewed_.wait(lock, [this] { return !renewing_; });
}

}  // namespace velmar::midi
