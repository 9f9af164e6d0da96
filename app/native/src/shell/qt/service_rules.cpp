/*
 * Decides which service calls a page may make and turns their JSON arguments into typed requests.
 * A call is compared with a fixed table of pairs, then its window and origin are checked. The
 * request readers are built from small helpers that fetch one key and return either a value or an
 * error text; a reader stops at the first error and passes it on unchanged. Parsed filters can
 * then be turned into the pattern text and default suffix of a file dialog. Nothing here keeps
 * state between calls.
 */
#include "service_rules.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmar::qtshell {

namespace {

// The (service, op) pairs the window "main" is granted.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> GRANTS{{
    {"app", "version"},
    {"window", "guard_close"},
    {"window", "destroy"},
    {"dialog", "open"},
    {"dialog", "save"},
    {"dialog", "message"},
    {"dialog", "ask"},
    {"opener", "open_url"},
    {"opener", "reveal"},
}};

// Changes only a to z, so digits and the bytes of non-ASCII UTF-8 characters stay as they are,
// whatever the locale.
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

tl::unexpected<std::string> bad(std::string_view key, std::string_view why) {
  return tl::make_unexpected(fmt::format("invalid args `{}`: {}", key, why));
}

// An optional text: absent or null is none.
tl::expected<std::optional<std::string>, std::string> optional_text(const Json& args,
                                                                    std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return bad(key, "expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Null counts as missing, but an empty string is accepted as a value.
tl::expected<std::string, std::string> required_text(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return bad(key, "missing required key");
  if (!it->is_string()) return bad(key, "expected a string");
  return it->get<std::string>();
}

// Absent and null both read as false, while "yes" or 1 is refused instead of being converted.
tl::expected<bool, std::string> optional_flag(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean()) return bad(key, "expected a boolean");
  return it->get<bool>();
}

// One malformed filter fails the whole list, whereas an absent or null key gives an empty list. An
// empty extensions array is accepted and becomes "*" in name_filter.
tl::expected<std::vector<FileFilter>, std::string> read_filters(const Json& args) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  if (!it->is_array()) return bad("filters", "expected a list of {name, extensions}");
  for (const auto& f : *it) {
    if (!f.is_object()) return bad("filters", "expected a list of {name, extensions}");
    auto name = f.find("name");
    auto exts = f.find("extensions");
    if (name == f.end() || !name->is_string()) return bad("filters", "a filter needs a name");
    if (exts == f.end() || !exts->is_array()) return bad("filters", "a filter needs extensions");
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& e : *exts) {
      if (!e.is_string()) return bad("filters", "an extension must be a string");
      filter.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

tl::expected<MessageKind, std::string> read_kind(const Json& args) {
  auto kind = optional_text(args, "kind");
  if (!kind) return tl::make_unexpected(kind.error());
  // There are two layers: the outer result fails when the value is not a string, and the inner
  // optional is empty when the key is absent or null, which means Info.
  if (!*kind || **kind == "info") return MessageKind::Info;
  if (**kind == "warning") return MessageKind::Warning;
  if (**kind == "error") return MessageKind::Error;
  return bad("kind", "expected \"info\", \"warning\" or \"error\"");
}

}  // namespace

bool is_app_origin(std::string_view scheme, std::string_view host, int port) {
  // The comparison is exact, so upper-case letters do not match, and an explicit port makes it
  // another origin: "velmar", "app", 8080 gives false.
  return scheme == APP_SCHEME && host == APP_HOST && port == -1;
}

tl::expected<void, std::string> check_service_call(std::string_view window_label,
                                                   bool from_app_origin, std::string_view service,
                                                   std::string_view op) {
  // Both halves must match in the same row: "app" with "open" is refused although each occurs in
  // the table. This check comes first, so an unknown pair gets the shorter error text whatever
  // page it comes from.
  const bool granted = std::any_of(GRANTS.begin(), GRANTS.end(), [&](const auto& grant) {
    return grant.first == service && grant.second == op;
  });
  if (!granted) return tl::make_unexpected(fmt::format("{}.{} not allowed", service, op));
  if (window_label != MAIN_WINDOW || !from_app_origin) {
    return tl::make_unexpected(fmt::format("{}.{} not allowed on this page", service, op));
  }
  return {};
}

// Keys are read in a fixed order, so when several are bad the error names the first one in this
// order: title, directory, multiple, defaultPath, filters.
tl::expected<FileDialogRequest, std::string> read_file_dialog_request(const Json& args) {
  FileDialogRequest request;
  auto title = optional_text(args, "title");
  if (!title) return tl::make_unexpected(title.error());
  request.title = *title;
  auto directory = optional_flag(args, "directory");
  if (!directory) return tl::make_unexpected(directory.error());
  request.directory = *directory;
  auto multiple = optional_flag(args, "multiple");
  if (!multiple) return tl::make_unexpected(multiple.error());
  request.multiple = *multiple;
  auto path = optional_text(args, "defaultPath");
  if (!path) return tl::make_unexpected(path.error());
  request.default_path = *path;
  auto filters = read_filters(args);
  if (!filters) return tl::make_unexpected(filters.error());
  request.filters = std::move(*filters);
  return request;
}

tl::expected<MessageRequest, std::string> read_message_request(const Json& args) {
  MessageRequest request;
  auto title = optional_text(args, "title");
  if (!title) return tl::make_unexpected(title.error());
  request.title = *title;
  auto message = required_text(args, "message");
  if (!message) return tl::make_unexpected(message.error());
  request.message = std::move(*message);
  auto kind = read_kind(args);
  if (!kind) return tl::make_unexpected(kind.error());
  request.kind = *kind;
  return request;
}

tl::expected<AskRequest, std::string> read_ask_request(const Json& args) {
  // A question obeys the same rules for title, message and kind as a plain message, and their
  // errors come before those of the labels.
  auto text = read_message_request(args);
  if (!text) return tl::make_unexpected(text.error());
  auto ok = required_text(args, "okLabel");
  if (!ok) return tl::make_unexpected(ok.error());
  auto cancel = required_text(args, "cancelLabel");
  if (!cancel) return tl::make_unexpected(cancel.error());
  return AskRequest{std::move(*text), std::move(*ok), std::move(*cancel)};
}

tl::expected<std::string, std::string> read_url(const Json& args) {
  return required_text(args, "url");
}

tl::expected<std::string, std::string> read_path(const Json& args) {
  return required_text(args, "path");
}

std::string name_filter(const FileFilter& filter) {
  std::vector<std::string> patterns;
  auto add = [&](std::string pattern) {
    // Drops duplicates but keeps the order: for "SYX" the upper-case form equals the pattern just
    // added, so it appears once.
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
      patterns.push_back(std::move(pattern));
    }
  };
  for (const auto& ext : filter.extensions) {
    // An empty extension counts as a wildcard, since "*." would match only names ending in a dot.
    // The extensions "pdf" and "*" give "*.pdf *.PDF *".
    if (ext.empty() || ext == "*") {
      add("*");
      continue;
    }
    add("*." + ext);
    add("*." + ascii_upper(ext));
  }
  if (patterns.empty()) patterns.emplace_back("*");
  return fmt::format("{} ({})", filter.name, fmt::join(patterns, " "));
}

std::optional<std::string> default_suffix(const std::vector<FileFilter>& filters) {
  // Only the very first extension counts; when it is missing or a wildcard, later extensions and
  // filters are not tried.
  if (filters.empty() || filters.front().extensions.empty()) return std::nullopt;
  const auto& ext = filters.front().extensions.front();
  if (ext.empty() || ext == "*") return std::nullopt;
  return ext;
}

}  // namespace velmar::qtshell
