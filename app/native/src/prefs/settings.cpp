/*
 * Converts the preferences record to and from JSON and loads it from settings.json. Loading reads
 * the file's bytes, lets parse_json_strict check the syntax and repeated keys, then walks the
 * top-level keys and hands each value to the args reader of its field's type. The same readers
 * serve command arguments, so file and commands accept the same spellings. A file that does not
 * read is moved aside and the defaults are returned, so the caller gets a usable record either
 * way.
 */
#include "settings.hpp"

#include <ctime>
#include <set>

#include <fmt/format.h>

#include "file_io.hpp"

namespace velmar::prefs {

namespace {

// Indexed by the enum's numeric value, so the order must follow Font: Hack is 2 and gives "hack".
// A new enumerator needs its text here and a higher loop bound in font_from_text.
constexpr std::string_view FONT_TEXTS[] = {"fira", "jetbrains-mono", "hack", "system"};
constexpr std::string_view REARRANGE_TEXTS[] = {"swap", "move"};

// N is deduced from the array, so the message lists the whole table. A bad rearrange text "x"
// gives: unknown variant `x`, expected one of `swap`, `move`.
template <std::size_t N>
std::string variant_error(std::string_view given, const std::string_view (&texts)[N]) {
  std::string list;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", texts[i]);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", given, list);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads 32 bits first and checks `max` before narrowing, so the cast at the end cannot cut a
// value: 300 for a "u8" is refused instead of becoming 44. `max` must fit T. The reader's own
// error text is dropped and rebuilt with the narrow type's name.
template <class T>
args::Read<T> read_small_uint(const Json& v, std::string_view name, std::uint32_t max) {
  auto r = args::read_value<std::uint32_t>(v);
  if (!r || *r > max) {
    // True for negative integers too, so -1 is reported as an invalid value; a refused value that
    // is no integer is reported as a wrong type.
    if (v.is_number_integer()) {
      return tl::make_unexpected(fmt::format("invalid value: {}, expected {}", args::describe(v),
                                             name));
    }
    return tl::make_unexpected(args::invalid_type(v, name));
  }
  return static_cast<T>(*r);
}

// Reads one field into `out`, keeping the first failure.
template <class T>
bool read_into(const Json& v, T& out, std::string& err) {
  auto r = args::read_value<T>(v);
  // On failure `out` keeps what it held.
  if (!r) {
    err = std::move(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

// Starts from the defaults and overwrites only the keys present. The first bad value ends the
// read, so no half-read record gets out.
tl::expected<Settings, std::string> read_settings_object(const Json& v) {
  if (!v.is_object()) return tl::make_unexpected(args::invalid_type(v, "struct Settings"));
  Settings s;
  std::string err;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    bool ok = true;
    if (key == "zoom") {
      ok = read_into(value, s.zoom, err);
    } else if (key == "font") {
      ok = read_into(value, s.font, err);
    } else if (key == "theme") {
      ok = read_into(value, s.theme, err);
    } else if (key == "theme_favourites") {
      ok = read_into(value, s.theme_favourites, err);
    } else if (key == "audition") {
      ok = read_into(value, s.audition, err);
    } else if (key == "disclaimer_accepted") {
      ok = read_into(value, s.disclaimer_accepted, err);
    } else if (key == "split") {
      ok = read_into(value, s.split, err);
    } else if (key == "recent_files") {
      ok = read_into(value, s.recent_files, err);
    } else if (key == "rearrange") {
      ok = read_into(value, s.rearrange, err);
    }  // any other key is skipped with its value
    // Only the top-level key is named: a bad note inside the audition object is reported under
    // `audition`.
    if (!ok) return tl::make_unexpected(fmt::format("`{}`: {}", key, err));
  }
  return s;
}

}  // namespace

std::string_view font_text(Font f) { return FONT_TEXTS[static_cast<int>(f)]; }

// The inverse of font_text. The comparison is exact, and the index found is the enumerator.
std::optional<Font> font_from_text(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    if (FONT_TEXTS[i] == text) return static_cast<Font>(i);
  }
  return std::nullopt;
}

std::string_view rearrange_text(Rearrange r) { return REARRANGE_TEXTS[static_cast<int>(r)]; }

std::optional<Rearrange> rearrange_from_text(std::string_view text) {
  for (int i = 0; i < 2; ++i) {
    if (REARRANGE_TEXTS[i] == text) return static_cast<Rearrange>(i);
  }
  return std::nullopt;
}

// The library accepts repeated keys, so a parse callback follows the nesting and notes them
// itself. For {"audition":{"note":1,"note":2}} the inner object gets the path ["audition"]; if
// `checked` accepts it, the second "note" is already in that frame's set and the parse fails with
// that name.
tl::expected<Json, std::string> parse_json_strict(
    std::string_view text, const std::function<bool(const std::vector<std::string>&)>& checked) {
  // The library would skip a byte-order mark; the files are plain JSON, so refuse it and
  // anything else before the object.
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  if (first == text.size()) return tl::make_unexpected("EOF while parsing a value");
  if (text[first] != '{') return tl::make_unexpected("expected a JSON object");

  // One frame per open object or array: the object's key path, whether its keys are checked,
  // and the keys seen so far.
  struct Frame {
    bool object = false;
    bool check = false;
    std::vector<std::string> path;
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  std::string pending_key;
  std::string duplicate;
  auto cb = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: {
        Frame f;
        f.object = true;
        if (frames.empty()) {
          // The top object has the empty path.
          f.check = checked(f.path);
        } else if (frames.back().object) {
          // The key event for this object came just before its start, so pending_key is the name
          // it stands under.
          f.path = frames.back().path;
          f.path.push_back(pending_key);
          // `checked` is not asked below an unchecked object, so a path can be checked only if its
          // parents are too.
          f.check = frames.back().check && checked(f.path);
        }
        frames.push_back(std::move(f));
        break;
      }
      case Json::parse_event_t::array_start:
        // An array frame is neither an object nor checked. Objects inside it therefore fall
        // through both branches above and stay unchecked, however deep they are.
        frames.push_back(Frame{});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Json::parse_event_t::key:
        if (parsed.is_string()) {
          pending_key = parsed.get<std::string>();
          // insert reports false in `second` when the key is already there. Only the first repeat
          // is kept for the message.
          if (!frames.empty() && frames.back().check &&
              !frames.back().keys.insert(pending_key).second && duplicate.empty()) {
            duplicate = pending_key;
          }
        }
        break;
      case Json::parse_event_t::value:
        break;
    }
    // True keeps the element in the result; the callback only watches.
    return true;
  };
  // Without exceptions a syntax error yields a discarded value, tested next. Text after the
  // closing brace is a syntax error as well. Malformed text is reported ahead of a repeated key.
  Json v = Json::parse(text.substr(first), cb, /*allow_exceptions=*/false);
  if (v.is_discarded()) return tl::make_unexpected("not a well-formed JSON object");
  if (!duplicate.empty()) return tl::make_unexpected(fmt::format("duplicate field `{}`", duplicate));
  return v;
}

// The keys must match those compared in read_settings_object and the Audition reader. A key
// renamed only here would be skipped as unknown on the next load, and its field would fall back to
// the default.
Json settings_to_json(const Settings& s) {
  Json audition = Json::object();
  audition["play_note"] = s.audition.play_note;
  audition["note"] = s.audition.note;
  audition["length_ms"] = s.audition.length_ms;
  audition["channel"] = s.audition.channel;
  audition["on_move"] = s.audition.on_move;

  Json j = Json::object();
  j["zoom"] = s.zoom;
  j["font"] = font_text(s.font);
  j["theme"] = s.theme;
  j["theme_favourites"] = s.theme_favourites;
  j["audition"] = std::move(audition);
  j["disclaimer_accepted"] = s.disclaimer_accepted;
  j["split"] = s.split;
  j["recent_files"] = s.recent_files;
  j["rearrange"] = rearrange_text(s.rearrange);
  return j;
}

std::string serialize_settings(const Settings& s) {
  // `replace` writes U+FFFD for bytes that are not valid UTF-8; the library's default handler
  // would throw, for instance on an odd path in recent_files.
  return settings_to_json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string serialize_settings_pretty(const Settings& s) {
  return settings_to_json(s).dump(2, ' ', false, Json::error_handler_t::replace);
}

// {"zoom":1,"zoom":2} fails here, while {"x":{"a":1,"a":2}} passes, because the path ["x"] is not
// checked.
tl::expected<Settings, std::string> parse_settings(std::string_view text) {
  // Only the record and its audition object are read; whatever an unknown key holds is skipped.
  auto doc = parse_json_strict(text, [](const std::vector<std::string>& path) {
    return path.empty() || (path.size() == 1 && path[0] == "audition");
  });
  if (!doc) return tl::make_unexpected(std::move(doc.error()));
  return read_settings_object(*doc);
}

std::optional<std::filesystem::path> settings_path(const AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

std::string damaged_file_name(const std::filesystem::path& file, std::string_view stamp) {
  return fmt::format("{}.bad-{}", display_path(file.filename()), stamp);
}

tl::expected<std::filesystem::path, std::error_code> move_aside_damaged(
    const std::filesystem::path& file) {
  // The stamp is taken once, so all tries share one base name.
  const std::string base = damaged_file_name(file, local_time_stamp(std::time(nullptr)));
  // Never rename over an earlier damaged copy: that would lose it.
  for (int n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? base : fmt::format("{}-{}", base, n);
    std::filesystem::path target = file.parent_path() / path_from_utf8(name);
    auto moved = rename_without_replacing(file, target);
    if (moved) return target;
    // Only a taken name leads to another try; any other error would meet the next name too. After
    // 999 taken names the result is file_exists.
    if (moved.error() != std::errc::file_exists) return tl::make_unexpected(moved.error());
  }
  return tl::make_unexpected(std::make_error_code(std::errc::file_exists));
}

void protect_damaged_file(const std::filesystem::path& file) {
  // Behind a link the damaged file is the one it names, which the next write replaces; the
  // link stays. A loop names no file at all.
  auto real = final_link_target(file);
  if (!real) return;
  std::error_code ec;
  // Looks at the entry itself without following a link.
  auto st = std::filesystem::symlink_status(*real, ec);
  if (ec || st.type() == std::filesystem::file_type::not_found ||
      st.type() == std::filesystem::file_type::directory) {
    return;  // nothing that a write could replace
  }
  (void)move_aside_damaged(*real);  // best effort: reading never reports
}

Settings load_settings(const AppHandle& app) {
  auto path = settings_path(app);
  if (!path) return Settings{};
  auto bytes = read_whole_file(*path);
  if (!bytes) {
    // A missing file is the normal case before the first write, so nothing is moved.
    if (bytes.error() != std::errc::no_such_file_or_directory) protect_damaged_file(*path);
    return Settings{};
  }
  // One bad field costs the whole record: a text in "split" also resets zoom and theme. The move
  // must come before the return, as the next settings change writes the file anew.
  auto s = parse_settings(*bytes);
  if (!s) {
    protect_damaged_file(*path);
    return Settings{};
  }
  return *s;
}

tl::expected<Audition, std::string> audition_arg(const args::ArgReader& args) {
  return args.get<Audition>("audition");
}

tl::expected<Rearrange, std::string> rearrange_arg(const args::ArgReader& args) {
  return args.get<Rearrange>("rearrange");
}

tl::expected<std::optional<Font>, std::string> font_arg(const args::ArgReader& args) {
  return args.get<std::optional<Font>>("font");
}

}  // namespace velmar::prefs

namespace velmar::args {

// Checks only that numbers fit their types, not their musical ranges: note 200 passes here, and
// set_audition lowers it later, while a value from the file stays as read. Unknown keys are
// skipped.
Read<prefs::Audition> Reader<prefs::Audition>::read(const Json& v) {
  if (!v.is_object()) return tl::make_unexpected(invalid_type(v, "struct Audition"));
  prefs::Audition a;  // every key not given keeps its default
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    Reason err;
    if (key == "play_note") {
      // read_into sits in this file's unnamed namespace, so these readers have to be defined in
      // the same file.
      if (!prefs::read_into(value, a.play_note, err)) return tl::make_unexpected(err);
    } else if (key == "note") {
      auto r = prefs::read_small_uint<std::uint8_t>(value, "u8", 255);
      if (!r) return tl::make_unexpected(r.error());
      a.note = *r;
    } else if (key == "length_ms") {
      auto r = prefs::read_small_uint<std::uint16_t>(value, "u16", 65535);
      if (!r) return tl::make_unexpected(r.error());
      a.length_ms = *r;
    } else if (key == "channel") {
      auto r = prefs::read_small_uint<std::uint8_t>(value, "u8", 255);
      if (!r) return tl::make_unexpected(r.error());
      a.channel = *r;
    } else if (key == "on_move") {
      if (!prefs::read_into(value, a.on_move, err)) return tl::make_unexpected(err);
    }
  }
  return a;
}

// Case counts: "Hack" fails, and the error lists the four accepted texts.
Read<prefs::Font> Reader<prefs::Font>::read(const Json& v) {
  if (!v.is_string()) return tl::make_unexpected(invalid_type(v, "enum Font"));
  const auto& s = v.get_ref<const std::string&>();
  if (auto f = prefs::font_from_text(s)) return *f;
  return tl::make_unexpected(prefs::variant_error(s, prefs::FONT_TEXTS));
}

Read<prefs::Rearrange> Reader<prefs::Rearrange>::read(const Json& v) {
  if (!v.is_string()) return tl::make_unexpected(invalid_type(v, "enum Rearrange"));
  const auto& s = v.get_ref<const std::string&>();
  if (auto r = prefs::rearrange_from_text(s)) return *r;
  return tl::make_unexpected(prefs::variant_error(s, prefs::REARRANGE_TEXTS));
}

}  // namespace velmar::args
