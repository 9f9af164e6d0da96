#pragma once
// Watching one folder, not recursively, on a thread of its own.
//
// The handler hears of every creation, deletion, rename and modification of an entry of the
// folder (and of the folder itself going away); a lost event queue is reported as Overflow. Mere
// reads are not reported; a file opened for writing and then closed is reported as Access,
// whether or not it was written to (the writes themselves come as Modify). Exceptions thrown by
// the handler are swallowed. Destroying the watch stops it: the thread is joined, so once the
// destructor returns no handler call runs or starts. When the last owner drops it from inside the
// handler, the thread is left to end by itself.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app_handle.hpp"

namespace velmar::prefs {

using WatchHandler = std::function<void(const WatchEvent&)>;

// The system's own notifications where there are any (inotify on Linux), else polling.
tl::expected<std::unique_ptr<FolderWatch>, std::string> start_folder_watch(
    const std::filesystem::path& folder, WatchHandler handler,
    std::chrono::milliseconds poll_interval = std::chrono::seconds(30));

// Compares the folder's listing (names, kinds, sizes and modification times, never contents)
// every `interval`; symbolic links are followed.
tl::expected<std::unique_ptr<FolderWatch>, std::string> start_polling_folder_watch(
    const std::filesystem::path& folder, WatchHandler handler, std::chrono::milliseconds interval);

}  // namespace velmar::prefs
