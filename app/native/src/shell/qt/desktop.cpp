/*
 * Connects the program to the user's desktop: it works out the per-user folders, reads the
 * preferred colour scheme, and opens or reveals files. Several decisions take their inputs as
 * parameters, as in xdg_base and prefers_dark, while their callers read the environment or ask the
 * desktop. Both D-Bus calls first look for a sign of a session bus and carry a time limit. Each
 * has a fallback: the window's lightness for the colour scheme, and opening the folder for a
 * reveal.
 */
#include "desktop.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>
#include <fmt/format.h>

namespace velmar::qtshell {

namespace {

// An empty variable counts as unset. The view points into the environment itself, so it must be
// used before anything changes that variable.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string_view(value);
}

std::filesystem::path from_qt(const QString& path) {
  const QByteArray utf8 = path.toUtf8();
  // The char8_t text tells std::filesystem that the bytes are UTF-8, whatever the locale.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                             static_cast<std::size_t>(utf8.size())));
}

QString to_qt(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                           static_cast<qsizetype>(utf8.size()));
}

// Reads a portal reply, which wraps the value in one or two variants depending on the version.
std::optional<unsigned> unwrap_scheme(QVariant value) {
  // Peels one wrapper per pass and stops at the first plain value: a variant in a variant holding
  // 1 takes two passes and gives 1. The limit of three keeps a deeply nested reply from being
  // followed further.
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                      value.userType() == qMetaTypeId<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const unsigned scheme = value.toUInt(&ok);
  // A value that does not convert to a number counts as no answer, not as scheme 0.
  if (!ok) return std::nullopt;
  return scheme;
}

}  // namespace

// The variable wins only when it is an absolute path. With home "/home/x" and fallback ".config",
// "/cfg" gives "/cfg", while "cfg" is ignored and gives "/home/x/.config". The home folder is
// needed only for the fallback, so an unknown home is no error when the variable is usable.
tl::expected<std::filesystem::path, std::string> xdg_base(
    std::optional<std::string_view> variable, std::optional<std::string_view> home,
    std::string_view fallback) {
  if (variable && !variable->empty() && variable->front() == '/') {
    return std::filesystem::path(*variable);
  }
  if (!home || home->empty()) return tl::make_unexpected(std::string("the home folder is unknown"));
  return std::filesystem::path(*home) / fallback;
}

tl::expected<std::filesystem::path, std::string> home_folder() {
  if (auto home = env("HOME")) return std::filesystem::path(*home);
  // Without HOME, the user database is asked for the effective user. getpwuid returns storage that
  // a later call may overwrite, so the folder is copied into a path at once.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return tl::make_unexpected(std::string("the home folder is unknown"));
}

tl::expected<std::filesystem::path, std::string> config_folder(std::string_view identifier) {
  auto home = home_folder();
  // Named because the view passed to xdg_base points into it. An unknown home is passed on as
  // nothing instead of failing here, since XDG_CONFIG_HOME may be enough.
  const std::string home_text = home ? home->string() : std::string();
  auto base = xdg_base(env("XDG_CONFIG_HOME"),
                       home ? std::optional<std::string_view>(home_text) : std::nullopt, ".config");
  if (!base) return base;
  return *base / identifier;
}

tl::expected<std::filesystem::path, std::string> data_folder(std::string_view identifier) {
  auto home = home_folder();
  const std::string home_text = home ? home->string() : std::string();
  auto base = xdg_base(env("XDG_DATA_HOME"),
                       home ? std::optional<std::string_view>(home_text) : std::nullopt,
                       ".local/share");
  if (!base) return base;
  // The identifier must be a relative name: joining an absolute path would replace the base.
  return *base / identifier;
}

tl::expected<std::filesystem::path, std::string> documents_folder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) {
    return tl::make_unexpected(std::string("the documents folder is unknown"));
  }
  return from_qt(documents);
}

// Looks for signs of a bus without connecting. A non-empty address is taken at its word; otherwise
// a socket named "bus" must exist in the runtime folder, for example /run/user/1000/bus. The error
// code turns a missing or unreadable path into false instead of an exception.
bool session_bus_reachable(std::optional<std::string_view> bus_address,
                           std::optional<std::string_view> runtime_dir) {
  if (bus_address && !bus_address->empty()) return true;
  if (!runtime_dir || runtime_dir->empty()) return false;
  std::error_code ec;
  return std::filesystem::is_socket(std::filesystem::path(*runtime_dir) / "bus", ec);
}

bool session_bus_reachable() {
  return session_bus_reachable(env("DBUS_SESSION_BUS_ADDRESS"), env("XDG_RUNTIME_DIR"));
}

// Every failure gives nothing, which prefers_dark treats like a desktop without a preference.
std::optional<unsigned> portal_color_scheme(int timeout_ms) {
  if (!session_bus_reachable()) return std::nullopt;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  // This blocks the calling thread, so the timeout bounds how long a portal that does not answer
  // can delay the start.
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  return unwrap_scheme(reply.arguments().constFirst());
}

// Only 1 and 2 settle the matter. For 0, another number or no answer the window's lightness (0 to
// 255) decides: 50 means dark, 240 means light.
bool prefers_dark(std::optional<unsigned> portal_scheme, int window_lightness) {
  if (portal_scheme == 1u) return true;
  if (portal_scheme == 2u) return false;
  return window_lightness < 128;
}

// Flags that already mention a colour scheme or forced dark mode come back unchanged, so the
// user's choice stands. "--blink-settings=x=1 --b" becomes
// "--blink-settings=x=1,preferredColorScheme=0 --b", and empty flags become the setting alone.
std::string with_dark_color_scheme(std::string_view flags) {
  static constexpr std::string_view BLINK = "--blink-settings=";
  static constexpr std::string_view SETTING = "preferredColorScheme=0";
  if (flags.find("preferredColorScheme") != std::string_view::npos ||
      flags.find("--force-dark-mode") != std::string_view::npos) {
    return std::string(flags);
  }
  std::string out(flags);
  if (const auto at = out.find(BLINK); at != std::string::npos) {
    // One --blink-settings counts; add ours to its list.
    auto end = out.find(' ', at);
    // The list runs to the next space, or to the end of the text when it is the last flag.
    if (end == std::string::npos) end = out.size();
    // A comma is needed only after an existing entry.
    const bool empty_list = end == at + BLINK.size();
    out.insert(end, empty_list ? std::string(SETTING) : fmt::format(",{}", SETTING));
    return out;
  }
  if (!out.empty()) out += ' ';
  out += BLINK;
  out += SETTING;
  return out;
}

tl::expected<void, std::string> open_with_desktop(const std::filesystem::path& path) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(to_qt(path)))) {
    return tl::make_unexpected(fmt::format("no application could be started for {}", path.string()));
  }
  return {};
}

tl::expected<RevealTarget, std::string> reveal_target(std::string_view path) {
  const std::filesystem::path given{std::string(path)};
  if (!given.is_absolute()) {
    return tl::make_unexpected(fmt::format("Not allowed to reveal the relative path {}", path));
  }
  // "/a/doc.pdf/." and "/a/evil.sh/" name doc.pdf and evil.sh, held by /a.
  std::filesystem::path item = given.lexically_normal();
  // A trailing slash leaves the normal form without a file name, so one step up removes it. The
  // root has no relative part and stays "/", being its own folder.
  if (!item.has_filename() && item.has_relative_path()) item = item.parent_path();
  return RevealTarget{item, item.parent_path()};
}

// The folder may have gone since the path was noted, so the nearest existing one is used: for
// /a/x/y with x missing this gives /a. If /a/x is a regular file, the climb stops there with an
// error.
tl::expected<std::filesystem::path, std::string> reveal_folder(const RevealTarget& target) {
  // Upwards past what does not exist; the first thing that does must be a folder.
  for (std::filesystem::path at = target.folder;; at = at.parent_path()) {
    std::error_code ec;
    const auto status = std::filesystem::status(at, ec);
    // Tested before ec, because status() also sets the error code for a path that does not exist.
    if (status.type() == std::filesystem::file_type::not_found) {
      // The root is its own parent; without this test the loop would never end.
      if (at == at.parent_path()) break;
      continue;
    }
    // Other errors, such as a denied permission, are reported rather than climbed past.
    if (ec) {
      return tl::make_unexpected(fmt::format("Could not reveal {}: {}: {}", target.item.string(),
                                             at.string(), ec.message()));
    }
    if (!std::filesystem::is_directory(status)) {
      return tl::make_unexpected(fmt::format("Not allowed to reveal {}: {} is not a folder",
                                             target.item.string(), at.string()));
    }
    return at;
  }
  return tl::make_unexpected(
      fmt::format("Could not reveal {}: no folder on the way to it exists", target.item.string()));
}

namespace {

// Hands the desktop the folder rather than the item, so revealing a file does not open it in its
// own application.
tl::expected<void, std::string> open_folder_of(const RevealTarget& target) {
  auto folder = reveal_folder(target);
  if (!folder) return tl::make_unexpected(folder.error());
  return open_with_desktop(*folder);
}

}  // namespace

// Calls done once on each path: before returning when the path is refused or no bus is available,
// otherwise later from the event loop. Callers must cope with both.
void reveal_in_file_manager(const std::string& path,
                            std::function<void(tl::expected<void, std::string>)> done) {
  auto target = reveal_target(path);
  if (!target) return done(tl::make_unexpected(target.error()));
  if (!session_bus_reachable()) return done(open_folder_of(*target));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return done(open_folder_of(*target));
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  const QUrl url = QUrl::fromLocalFile(to_qt(target->item));
  call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
  // The call does not block; after 2000 ms without a reply it ends as an error. The application
  // object owns the watcher until it deletes itself.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, target = *target, done = std::move(done)] {
                     // Deletion waits for the event loop, because the watcher is still emitting
                     // its signal and the connection holds this lambda with its captures.
                     watcher->deleteLater();
                     // A desktop without this service, or one that answers too late, still gets
                     // the folder opened, though without the item selected.
                     if (watcher->isError()) return done(open_folder_of(target));
                     done({});
                   });
}

}  // namespace velmar::qtshell
