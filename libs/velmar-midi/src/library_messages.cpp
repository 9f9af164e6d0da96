#include "library_messages.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace velmar::midi::detail {

namespace {

std::mutex& route_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Where the libraries' messages go while an attempt runs: its lines, and, for std::cerr, only what
// the attempting thread writes (another thread's warning there is no part of the attempt).
// Guarded by route_mutex().
struct Route {
  std::vector<std::string>* lines = nullptr;
  std::thread::id thread;
  std::string partial;  // the attempt's unfinished std::cerr line
};

// Never destroyed, like the buffer below that reads it.
Route& route() {
  static Route& r = *new Route;
  return r;
}

// Outside an attempt a message goes where the library itself would write it.
void deliver(std::string line, std::FILE* otherwise) {
  std::lock_guard lock(route_mutex());
  if (route().lines != nullptr) {
    try {
      route().lines->push_back(std::move(line));
    } catch (...) {
    }
    return;
  }
  std::fprintf(otherwise, "%s\n", line.c_str());
  std::fflush(otherwise);
}

// The same text as libasound's own handler.
void on_alsa_message(const char* file, int line, const char* function, int err, const char* format, ...) {
  try {
    char text[1024];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string message = fmt::format("ALSA lib {}:{}:({}) {}", file != nullptr ? file : "", line,
                                      function != nullptr ? function : "", text);
    if (err != 0) message += fmt::format(": {}", snd_strerror(err));
    deliver(std::move(message), stderr);
  } catch (...) {
  }
}

// libjack writes errors to stderr and information to stdout.
void on_jack_error(const char* text) {
  try {
    deliver(text != nullptr ? text : "", stderr);
  } catch (...) {
  }
}

void on_jack_info(const char* text) {
  try {
    deliver(text != nullptr ? text : "", stdout);
  } catch (...) {
  }
}

// std::cerr's buffer for the rest of the process. Any thread may write to std::cerr at any time
// (RtMidi's ALSA input thread warns there), so every write takes the route's lock: the attempting
// thread's text is cut into the attempt's lines, everything else goes on to the buffer std::cerr
// had, unchanged.
class CerrRouter : public std::streambuf {
 public:
  explicit CerrRouter(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::lock_guard lock(route_mutex());
    Route& r = route();
    if (!caught(r)) return original_->sputn(text, count);
    try {
      for (std::streamsize i = 0; i < count; ++i) {
        if (text[i] == '\n') {
          r.lines->push_back(std::exchange(r.partial, {}));
        } else {
          r.partial += text[i];
        }
      }
    } catch (...) {
      return 0;
    }
    return count;
  }
  int sync() override {
    std::lock_guard lock(route_mutex());
    return caught(route()) ? 0 : original_->pubsync();
  }

 private:
  static bool caught(const Route& r) {
    return r.lines != nullptr && r.thread == std::this_thread::get_id();
  }

  std::streambuf* original_;
};

void route_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(on_alsa_message);
    jack_set_error_function(on_jack_error);
    jack_set_info_function(on_jack_info);
    // Never destroyed: std::cerr may be written until the very end of the process.
    std::cerr.rdbuf(new CerrRouter(std::cerr.rdbuf()));
  });
}

std::mutex& attempt_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::string> StandingLines::admit(ObjectKind kind, std::vector<std::string> lines) {
  const auto standing = [this](const std::string& line) {
    return std::any_of(standing_.begin(), standing_.end(), [&](const std::vector<std::string>& latest) {
      return std::find(latest.begin(), latest.end(), line) != latest.end();
    });
  };
  std::vector<std::string> fresh;
  for (const std::string& line : lines) {
    if (!standing(line) && std::find(fresh.begin(), fresh.end(), line) == fresh.end()) {
      fresh.push_back(line);
    }
  }
  standing_[static_cast<std::size_t>(kind)] = std::move(lines);
  return fresh;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (!line.empty()) lines.emplace_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

class LibraryMessages::Catching {
 public:
  Catching(LibraryMessages& messages, ObjectKind kind)
      : messages_(messages), kind_(kind), attempt_(attempt_mutex()) {
    std::lock_guard lock(route_mutex());
    Route& r = route();
    r.lines = &lines_;
    r.thread = std::this_thread::get_id();
    r.partial.clear();
  }
  ~Catching() {
    {
      std::lock_guard lock(route_mutex());
      Route& r = route();
      if (!r.partial.empty()) {
        try {
          lines_.push_back(std::exchange(r.partial, {}));
        } catch (...) {
        }
      }
      r.lines = nullptr;
      r.thread = {};
    }
    std::vector<std::string> lines;
    for (const std::string& caught : lines_) {
      for (std::string& line : text_lines(caught)) lines.push_back(std::move(line));
    }
    try {
      for (const std::string& line : messages_.standing_.admit(kind_, std::move(lines))) {
        messages_.write_(line);
      }
    } catch (...) {
    }
  }
  Catching(const Catching&) = delete;
  Catching& operator=(const Catching&) = delete;

 private:
  LibraryMessages& messages_;
  ObjectKind kind_;
  std::unique_lock<std::mutex> attempt_;
  std::vector<std::string> lines_;
};

void LibraryMessages::EndCatching::operator()(Catching* catching) const noexcept { delete catching; }

LibraryMessages::LibraryMessages(Writer write) : write_(std::move(write)) { route_library_messages(); }

std::unique_ptr<LibraryMessages::Catching, LibraryMessages::EndCatching> LibraryMessages::begin(
    ObjectKind kind) {
  return std::unique_ptr<Catching, EndCatching>(new Catching(*this, kind));
}

LibraryMessages& library_messages() {
  static LibraryMessages messages([](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
  });
  return messages;
}

}  // namespace velmar::midi::detail
