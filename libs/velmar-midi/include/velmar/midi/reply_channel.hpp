#pragma once
// An unbounded single-consumer channel of complete SysEx messages, filled by the input callback
// and read by the waiting request.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmar::midi {

using MessageBytes = std::vector<std::uint8_t>;

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<MessageBytes> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

// The sending end. Never blocks. Destroying it tells the receiver that nothing more will come.
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender();

  // False when the receiving end is gone (the message is dropped).
  bool send(MessageBytes message) noexcept;

 private:
  void close() noexcept;
  std::shared_ptr<detail::ChannelState> state_;
};

enum class ReceiveStatus { Message, TimedOut, Disconnected };

struct Received {
  ReceiveStatus status = ReceiveStatus::TimedOut;
  MessageBytes message;  // set when status is Message
};

class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  explicit ReplyReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& other) noexcept;
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver();

  // Takes a waiting message without blocking.
  std::optional<MessageBytes> try_receive();
  // Waits until `deadline` for the next message. A message already waiting is taken even when
  // the deadline has passed. Disconnected once the queue is empty and the sender is gone.
  Received receive_until(std::chrono::steady_clock::time_point deadline);
  // Discards every waiting message; answers how many there were.
  std::size_t drain();

 private:
  void close() noexcept;
  std::shared_ptr<detail::ChannelState> state_;
};

struct ReplyChannel {
  ReplySender sender;
  ReplyReceiver receiver;
};

ReplyChannel make_reply_channel();

}  // namespace velmar::midi
