#pragma once
// One call of the UI: a command name, its JSON arguments and a responder that settles once.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace velmar {

using Json = nlohmann::ordered_json;
using Answer = tl::expected<Json, std::string>;

class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Answer)> settle)
      : state_(std::make_shared<State>(std::move(settle))) {}

  // Settles the call; only the first answer counts.
  void answer(Answer a) const {
    if (!state_ || state_->settled.exchange(true)) return;
    state_->settle(std::move(a));
  }
  void resolve(Json value) const { answer(std::move(value)); }
  void reject(std::string text) const { answer(tl::make_unexpected(std::move(text))); }

 private:
  struct State {
    explicit State(std::function<void(Answer)> s) : settle(std::move(s)) {}
    std::function<void(Answer)> settle;
    std::atomic<bool> settled{false};
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  Json args = Json::object();
  Responder responder;
};

}  // namespace velmar
