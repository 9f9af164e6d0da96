#pragma once
// FIFOs in tests, and running code that must not wait on one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmar::testing {

inline void make_fifo(const std::filesystem::path& p) {
  if (::mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed: " + p.string());
}

// Runs `fn` on a thread of its own and tells whether it returned within `limit`. When it has
// not, the FIFOs get writers until it returns (a writer lets a reader stuck in open through, and
// the reader then meets the end of the data), so a failing test still ends.
template <class Fn>
bool returns_within(std::chrono::milliseconds limit,
                    const std::vector<std::filesystem::path>& fifos, Fn fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread worker([&] {
    fn();
    done.set_value();
  });
  const bool in_time = finished.wait_for(limit) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (const auto& f : fifos) {
      int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  worker.join();
  return in_time;
}

}  // namespace velmar::testing
