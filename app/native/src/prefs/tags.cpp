/*
 * Keeps tags, favourite marks and names by fingerprint, in memory and in a JSON file, and answers
 * the commands that read and edit them. The first get or update loads the file into the shared
 * state under its lock; later calls work from that map. An edit applies its changes in order to a
 * copy, saves the copy and only then lets it replace the map. Tags are cleaned and compared
 * without regard to case on edits alone, so entries from the file stay as written until a change
 * touches them.
 */
#include "tags.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "file_io.hpp"
#include "settings.hpp"
#include "settings_commands.hpp"
#include "velmar/core/text.hpp"

namespace velmar::prefs {

namespace {

constexpr std::size_t MAX_TAG_CHARS = 32;
constexpr std::string_view TAGS_FILE = "tags.json";
constexpr std::string_view TAGS_TEMP = "tags.json.tmp";

// Keys come out in the order they are set here, so this order is part of the file's text.
Json entry_to_json(const Entry& e) {
  Json j = Json::object();
  if (!e.tags.empty()) j["tags"] = e.tags;
  if (e.favourite) j["favourite"] = true;
  j["name"] = e.name;
  return j;
}

// Absent keys keep the defaults of Entry and unknown ones are passed over, so {} reads as an entry
// with no tags, no mark and an empty name. One known key of the wrong type makes parse_tag_file
// refuse the whole text.
tl::expected<Entry, std::string> read_entry(const Json& v) {
  if (!v.is_object()) return tl::make_unexpected(args::invalid_type(v, "struct Entry"));
  Entry e;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    if (key == "tags") {
      auto r = args::read_value<std::vector<std::string>>(it.value());
      if (!r) return tl::make_unexpected(fmt::format("`tags`: {}", r.error()));
      e.tags = std::move(*r);
    } else if (key == "favourite") {
      auto r = args::read_value<bool>(it.value());
      if (!r) return tl::make_unexpected(fmt::format("`favourite`: {}", r.error()));
      e.favourite = *r;
    } else if (key == "name") {
      auto r = args::read_value<std::string>(it.value());
      if (!r) return tl::make_unexpected(fmt::format("`name`: {}", r.error()));
      e.name = std::move(*r);
    }
  }
  return e;
}

// Removal runs before addition, so one change can respell a tag: with "pad" held, removing "pad"
// and adding "Pad" leaves "Pad". Without the removal, "pad" would count as already held and stay.
void apply_change(TagMap& map, const Change& c) {
  Entry& e = map[c.fingerprint];  // a new entry has no tags, no mark and no name
  e.name = c.name;
  for (const auto& text : c.remove) {
    auto tag = normalize_tag(text);
    if (!tag) continue;
    std::erase_if(e.tags, [&](const std::string& t) { return same_tag(t, *tag); });
  }
  for (const auto& text : c.add) {
    auto tag = normalize_tag(text);
    if (!tag) continue;
    // Tags added earlier in this loop count as held too: adding "Warm" and "warm" keeps only
    // "Warm".
    if (std::none_of(e.tags.begin(), e.tags.end(),
                     [&](const std::string& t) { return same_tag(t, *tag); })) {
      e.tags.push_back(std::move(*tag));
    }
  }
  // The sort is stable, so tags that differ only in case, which a file may hold, keep their order.
  std::stable_sort(e.tags.begin(), e.tags.end(),
                   [](const std::string& a, const std::string& b) { return cmp_ignore_case(a, b); });
  if (c.favourite) e.favourite = *c.favourite;
  // The reference e is dead once the key is erased, so nothing may use it after this line.
  if (e.tags.empty() && !e.favourite) map.erase(c.fingerprint);
}

}  // namespace

// "  ##Dark   Pad " is trimmed, loses both hashes and is joined from its two pieces as "Dark-Pad".
// Only hashes at the front go, so "Lead#2" keeps its own.
std::optional<std::string> normalize_tag(std::string_view text) {
  std::string_view rest = text::trim_space(text);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  std::string joined;
  for (std::string_view piece : text::split_space(rest)) {
    if (!joined.empty()) joined += '-';
    joined += piece;
  }
  // Cut after the join, counting characters rather than bytes.
  std::u32string chars = text::decode_utf8(joined);
  // 31 letters b and " c" join to 33 characters; the cut drops the c and leaves a "-" at the end.
  if (chars.size() > MAX_TAG_CHARS) {
    std::string cut;
    for (std::size_t i = 0; i < MAX_TAG_CHARS; ++i) cut += text::encode_utf8(chars[i]);
    joined = std::move(cut);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

bool same_tag(std::string_view a, std::string_view b) { return text::to_lower(a) == text::to_lower(b); }

bool cmp_ignore_case(std::string_view a, std::string_view b) {
  // std::string compares as unsigned bytes, so the first differing byte decides.
  return text::to_lower(a) < text::to_lower(b);
}

Json tags_to_json(const TagMap& map) {
  Json j = Json::object();
  for (const auto& [key, entry] : map) j[key] = entry_to_json(entry);
  return j;
}

std::string serialize_tags(const TagMap& map) {
  // Bytes that are not valid UTF-8 are written as the replacement character, where the default
  // handler would throw.
  return tags_to_json(map).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string serialize_tag_file(const TagMap& map) {
  Json j = Json::object();
  // Written as 1 whatever version the file was read with, since TagMap does not carry it.
  j["version"] = 1;
  j["patches"] = tags_to_json(map);
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

tl::expected<TagMap, std::string> parse_tag_file(std::string_view text) {
  // The outer object, "patches" and each entry are read; unknown keys' values are skipped,
  // whatever they hold.
  auto doc = parse_json_strict(text, [](const std::vector<std::string>& path) {
    // A path names the keys leading to an object: ["patches", "k"] is an entry and may not repeat
    // a key, while ["patches", "k", "y"] lies inside a skipped value, where repeats are allowed.
    return path.empty() || (path[0] == "patches" && path.size() <= 2);
  });
  if (!doc) return tl::make_unexpected(std::move(doc.error()));
  const Json& v = *doc;
  if (!v.is_object()) return tl::make_unexpected(args::invalid_type(v, "struct TagFile"));
  bool has_version = false;
  TagMap map;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "version") {
      auto r = args::read_value<std::uint32_t>(it.value());  // any version reads alike
      if (!r) return tl::make_unexpected(fmt::format("`version`: {}", r.error()));
      has_version = true;
    } else if (it.key() == "patches") {
      const Json& patches = it.value();
      if (!patches.is_object()) {
        return tl::make_unexpected(args::invalid_type(patches, "a map"));
      }
      for (auto p = patches.begin(); p != patches.end(); ++p) {
        auto e = read_entry(p.value());
        if (!e) return tl::make_unexpected(std::move(e.error()));
        map.emplace(p.key(), std::move(*e));
      }
    }
  }
  // Asked only after the loop, since "version" may come after "patches".
  if (!has_version) return tl::make_unexpected("missing field `version`");
  return map;
}

std::optional<std::filesystem::path> tags_path(const AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / std::string(TAGS_FILE);
}

TagMap load_tags(const AppHandle& app) {
  auto path = tags_path(app);
  if (!path) return {};
  auto bytes = read_whole_file(*path);
  if (!bytes) {
    // A missing file is normal before the first save; after any other read error the file is put
    // aside, as it may hold tags that the next save would replace.
    if (bytes.error() != std::errc::no_such_file_or_directory) protect_damaged_file(*path);
    return {};
  }
  auto map = parse_tag_file(*bytes);
  if (!map) {
    protect_damaged_file(*path);
    return {};
  }
  return std::move(*map);
}

tl::expected<void, std::string> save_tags(const AppHandle& app, const TagMap& map) {
  auto path = tags_path(app);
  if (!path) return tl::make_unexpected("No folder for the tags file");
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return tl::make_unexpected(fmt::format("Saving tags: {}", os_error_text(ec)));
  AtomicWrite how;
  how.temp_name = std::string(TAGS_TEMP);
  auto written = write_file_atomic(*path, serialize_tag_file(map), how);
  if (!written) {
    return tl::make_unexpected(
        fmt::format("Saving tags to {}: {}", display_path(*path), os_error_text(written.error())));
  }
  return {};
}

TagMap get_tags(const AppHandle& app, TagState& state) {
  std::lock_guard lock(state.mutex);
  // An empty result is held too, so a missing or damaged file is looked at once for each state.
  if (!state.map) state.map = load_tags(app);
  return *state.map;
}

tl::expected<TagMap, std::string> update_tags(const AppHandle& app, TagState& state,
                                              const std::vector<Change>& changes) {
  // Held through the save, so two edits never interleave their files.
  std::lock_guard lock(state.mutex);
  // Without this load, an update that comes before any get would save only its own changes over
  // the stored tags.
  if (!state.map) state.map = load_tags(app);
  TagMap copy = *state.map;
  for (const auto& c : changes) apply_change(copy, c);
  auto saved = save_tags(app, copy);
  if (!saved) return tl::make_unexpected(std::move(saved.error()));
  state.map = copy;
  return copy;
}

tl::expected<Json, std::string> get_tags_command(AppHandle& app, const Json&) {
  auto state = app.states().try_get<TagState>();
  if (!state) return tl::make_unexpected(state_error("get_tags", "TagState"));
  return tags_to_json(get_tags(app, *state));
}

tl::expected<Json, std::string> update_tags_command(AppHandle& app, const Json& json) {
  args::ArgReader a("update_tags", json);
  // All changes are read before the state is looked up, so one bad change means none is applied.
  auto changes = a.get<std::vector<Change>>("changes");
  if (!changes) return tl::make_unexpected(changes.error());
  auto state = app.states().try_get<TagState>();
  if (!state) return tl::make_unexpected(state_error("update_tags", "TagState"));
  auto map = update_tags(app, *state, *changes);
  if (!map) return tl::make_unexpected(std::move(map.error()));
  return tags_to_json(*map);
}

}  // namespace velmar::prefs

namespace velmar::args {

// add and remove may be absent and stay empty; a null favourite reads as none, the same as leaving
// it out.
Read<prefs::Change> Reader<prefs::Change>::read(const Json& v) {
  if (!v.is_object()) return tl::make_unexpected(invalid_type(v, "struct Change"));
  prefs::Change c;
  bool has_fingerprint = false;
  bool has_name = false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    if (key == "fingerprint") {
      auto r = read_value<std::string>(value);
      if (!r) return tl::make_unexpected(std::move(r.error()));
      c.fingerprint = std::move(*r);
      has_fingerprint = true;
    } else if (key == "name") {
      auto r = read_value<std::string>(value);
      if (!r) return tl::make_unexpected(std::move(r.error()));
      c.name = std::move(*r);
      has_name = true;
    } else if (key == "favourite") {
      auto r = read_value<std::optional<bool>>(value);
      if (!r) return tl::make_unexpected(std::move(r.error()));
      c.favourite = *r;
    } else if (key == "add" || key == "remove") {
      auto r = read_value<std::vector<std::string>>(value);
      if (!r) return tl::make_unexpected(std::move(r.error()));
      (key == "add" ? c.add : c.remove) = std::move(*r);
    }
  }
  // Flags tell an absent key from an empty string, which is accepted. With both keys absent, the
  // fingerprint is the one reported.
  if (!has_fingerprint) return tl::make_unexpected("missing field `fingerprint`");
  if (!has_name) return tl::make_unexpected("missing field `name`");
  return c;
}

}  // namespace velmar::args
