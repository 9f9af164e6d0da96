/*
 * Carries messages from a ReplySender to a ReplyReceiver through a shared state that holds the
 * queue, a mutex, a condition variable and a flag for each end. Closing or destroying an end
 * clears its flag, so a waiting receiver wakes up and a later send answers false. The state is
 * freed when both ends have let go of it.
 */
#include "velmar/midi/reply_channel.hpp"

namespace velmar::midi {

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    // The end given up is closed first, so its receiver learns that nothing more will come.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplySender::~ReplySender() { close(); }

void ReplySender::close() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    // Changed under the mutex, so a receiver about to sleep cannot miss the notification.
    state_->sender_alive = false;
  }
  state_->arrived.notify_all();
  state_.reset();
}

bool ReplySender::send(MessageBytes message) noexcept {
  if (!state_) return false;
  // push_back may throw, and an exception leaving a noexcept function would end the program.
  try {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
    }
    state_->arrived.notify_one();
    return true;
  } catch (...) {
    // Out of memory: the message is lost, as a full hardware buffer would lose it.
    return false;
  }
}

ReplyReceiver& ReplyReceiver::operator=(ReplyReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplyReceiver::~ReplyReceiver() { close(); }

void ReplyReceiver::close() noexcept {
  if (!state_) return;
  // Takes the queue so that its messages are freed after the lock is released.
  std::deque<MessageBytes> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
  }
  state_.reset();
}

std::optional<MessageBytes> ReplyReceiver::try_receive() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  MessageBytes m = std::move(state_->queue.front());
  state_->queue.pop_front();
  return m;
}

Received ReplyReceiver::receive_until(std::chrono::steady_clock::time_point deadline) {
  if (!state_) return {ReceiveStatus::Disconnected, {}};
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait_until(lock, deadline,
                             [&] { return !state_->queue.empty() || !state_->sender_alive; });
  // Looked at before sender_alive, so messages queued before the sender closed are still
  // delivered.
  if (!state_->queue.empty()) {
    Received r{ReceiveStatus::Message, std::move(state_->queue.front())};
    state_->queue.pop_front();
    return r;
  }
  if (!state_->sender_alive) return {ReceiveStatus::Disconnected, {}};
  return {ReceiveStatus::TimedOut, {}};
}

std::size_t ReplyReceiver::drain() {
  if (!state_) return 0;
  std::deque<MessageBytes> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->queue);
  }
  return dropped.size();
}

ReplyChannel make_reply_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {ReplySender(state), ReplyReceiver(state)};
}

}  // namespace velmar::midi
