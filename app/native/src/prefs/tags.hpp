#pragma once
// Tags and favourites, stored per sound under its fingerprint in tags.json.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "args.hpp"

namespace velmar::prefs {

struct Entry {
  std::vector<std::string> tags;
  bool favourite = false;
  std::string name;  // the program name sent with the latest change; for information only

  bool operator==(const Entry&) const = default;
};

// Fingerprint text to entry, ordered byte-wise by key. Keys are kept as the UI sends them.
using TagMap = std::map<std::string, Entry>;

// One edit of update_tags.
struct Change {
  std::string fingerprint;
  std::string name;
  std::optional<bool> favourite;  // none leaves the mark as it is
  std::vector<std::string> add;
  std::vector<std::string> remove;
};

// The shared state: one lock over the map; no map until tags.json has been read.
struct TagState {
  std::mutex mutex;
  std::optional<TagMap> map;
};

// The cleaned tag: trimmed, leading "#" dropped, inner white space runs joined by "-", at most
// 32 characters; none when nothing is left. Letter case stays.
std::optional<std::string> normalize_tag(std::string_view text);
// Equal after full Unicode lower-casing.
bool same_tag(std::string_view a, std::string_view b);
// Whether a sorts before b, both lower-cased, byte-wise.
bool cmp_ignore_case(std::string_view a, std::string_view b);

// The map as JSON: entry keys "tags" (only when not empty), "favourite" (only when true), "name".
Json tags_to_json(const TagMap& map);
// The reply form: compact.
std::string serialize_tags(const TagMap& map);
// tags.json: {"version": 1, "patches": ...}, two-space indent, no line break at the end.
std::string serialize_tag_file(const TagMap& map);
// Reads tags.json's text strictly; the "patches" map, empty when absent.
tl::expected<TagMap, std::string> parse_tag_file(std::string_view text);

// "tags.json" in the application configuration folder; none when that folder is unknown.
std::optional<std::filesystem::path> tags_path(const AppHandle& app);
// The map in tags.json, or an empty one. A file that exists but does not read is moved aside
// first, so that the next save does not replace it.
TagMap load_tags(const AppHandle& app);
// Writes tags.json through "tags.json.tmp", so it is always the old or the new file.
tl::expected<void, std::string> save_tags(const AppHandle& app, const TagMap& map);

// Command bodies.
TagMap get_tags(const AppHandle& app, TagState& state);
// Applies the changes to a copy and keeps it only when it was saved.
tl::expected<TagMap, std::string> update_tags(const AppHandle& app, TagState& state,
                                              const std::vector<Change>& changes);

// The commands as the dispatcher calls them, with TagState looked up through the handle.
tl::expected<Json, std::string> get_tags_command(AppHandle& app, const Json& args);
tl::expected<Json, std::string> update_tags_command(AppHandle& app, const Json& args);

}  // namespace velmar::prefs

namespace velmar::args {

template <>
struct Reader<prefs::Change> {
  static Read<prefs::Change> read(const Json& v);
};

}  // namespace velmar::args
