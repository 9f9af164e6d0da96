#include "library_messages.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <utility>

#include <fmt/format.h>

namespace velmar::midi::detail {

namespace {

// Where the libraries' messages go while an attempt runs: its lines. Guarded by route_mutex().
std::vector<std::string>* current_lines = nullptr;

std::mutex& route_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Outside an attempt a message goes where the library itself would write it.
void deliver(std::string line, std::FILE* otherwise) {
  std::lock_guard lock(route_mutex());
  if (current_lines != nullptr) {
    try {
      current_lines->push_back(std::move(line));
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

void route_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(on_alsa_message);
    jack_set_error_function(on_jack_error);
    jack_set_info_function(on_jack_info);
  });
}

std::mutex& attempt_mutex() {
  static std::mutex mutex;
  return mutex;
}

// std::cerr's buffer during an attempt: each finished line goes to the attempt's lines.
class LineBuffer : public std::streambuf {
 public:
  ~LineBuffer() override { finish(); }
  void finish() {
    if (partial_.empty()) return;
    deliver(std::exchange(partial_, {}), stderr);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    put(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) put(text[i]);
    return count;
  }

 private:
  void put(char c) {
    if (c == '\n') {
      finish();
    } else {
      partial_ += c;
    }
  }
  std::string partial_;
};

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
    {
      std::lock_guard lock(route_mutex());
      current_lines = &lines_;
    }
    old_cerr_ = std::cerr.rdbuf(&cerr_lines_);
  }
  ~Catching() {
    std::cerr.rdbuf(old_cerr_);
    cerr_lines_.finish();
    {
      std::lock_guard lock(route_mutex());
      current_lines = nullptr;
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
  LineBuffer cerr_lines_;
  std::streambuf* old_cerr_ = nullptr;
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
