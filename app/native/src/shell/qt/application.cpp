/*
 * Takes the program from process set-up through the event loop to its end. prepare_process must
 * run first, because Qt accepts the custom scheme and the GL sharing only before an application
 * object exists. build_context_on_context_thread proves that the page can be served and loads the
 * icons; run_application then gives those icons to the window, serves the page's files through the
 * scheme handler and runs the loop. A context that cannot be built or a missing display comes back
 * to the caller as text.
 */
#include "application.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QPalette>
#include <QPixmap>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <fmt/format.h>

#include "assets.hpp"
#include "bridge.hpp"
#include "desktop.hpp"
#include "licence_assets.hpp"
#include "main_window.hpp"
#include "menu.hpp"
#include "qt_app_handle.hpp"
#include "qt_menu.hpp"
#include "service_rules.hpp"
#include "setup.hpp"
#include "shutdown.hpp"
#include "state.hpp"
#include "termination.hpp"
#include "write_marker.hpp"

namespace velmar::qtshell {

namespace {

constexpr std::size_t CONTEXT_STACK = 8 * 1024 * 1024;
constexpr int PORTAL_TIMEOUT_MS = 300;

// An empty variable counts as unset. The value is copied, so a later setenv cannot invalidate it.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// The folder that holds the program file, symbolic links resolved.
std::filesystem::path program_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// The icon's PNG files: beside the program in a build, in the icon theme's folders once installed.
std::vector<QImage> load_icons(const std::filesystem::path& folder) {
  // QImage rather than QPixmap, because this runs outside the main thread; run_application
  // converts the images once the QApplication exists.
  std::vector<QImage> icons;
  // Without this check an empty folder would turn into the absolute path "/icons" below.
  if (folder.empty()) return icons;
  auto load = [&](const QString& path) {
    QImage image(path);
    if (!image.isNull()) icons.push_back(std::move(image));
  };
  const QString base = QString::fromStdString(folder.string());
  const QDir built(base + QStringLiteral("/icons"));
  for (const QString& name : built.entryList({QStringLiteral("velmar-librarian-*.png")}, QDir::Files)) {
    load(built.filePath(name));
  }
  // The two places are not mixed: one readable icon beside the program is enough to skip the theme
  // folders.
  if (!icons.empty()) return icons;
  // Two steps up from a program folder such as /usr/lib/x this is /usr/share/icons/hicolor.
  const QDir hicolor(base + QStringLiteral("/../../share/icons/hicolor"));
  for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString file = hicolor.filePath(size + QStringLiteral("/apps/velmar-librarian.png"));
    if (QFileInfo::exists(file)) load(file);
  }
  return icons;
}

tl::expected<ShellContext, std::string> build_context() {
  // The page must be there and decompress; without it the build is broken.
  auto page = shell::serve_asset(shell::PAGE_PATH);
  // Only success or failure counts here; the decompressed page itself is dropped.
  if (!page) return tl::make_unexpected(page.error());
  return ShellContext{load_icons(program_folder())};
}

struct ContextJob {
  tl::expected<ShellContext, std::string> result = tl::make_unexpected(std::string("not run"));
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  // An exception that left a thread's start function would terminate the whole process, so it
  // becomes the job's error text.
  try {
    job->result = build_context();
  } catch (const std::exception& e) {
    job->result = tl::make_unexpected(std::string(e.what()));
  }
  return nullptr;
}

// QT_QPA_PLATFORM counts as well, since it can select a Qt platform that needs no display server,
// such as "offscreen".
bool has_display() {
  return env("DISPLAY") || env("WAYLAND_DISPLAY") || env("QT_QPA_PLATFORM");
}

// The engine reports a light preferred colour scheme unless told otherwise at its start.
void choose_color_scheme(const QApplication& qapp) {
  const int lightness = qapp.palette().color(QPalette::Window).lightness();
  if (!prefers_dark(portal_color_scheme(PORTAL_TIMEOUT_MS), lightness)) return;
  // Flags the user already set are passed in and kept. The result must be in the environment
  // before run_application creates the profile, because the engine reads it when it starts.
  const std::string flags = with_dark_color_scheme(env("QTWEBENGINE_CHROMIUM_FLAGS").value_or(""));
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

// A path of the licence texts' table, or else one of the UI's (which answers the page when
// nothing else does).
bool is_licence_path(std::string_view path) {
  // The table holds plain paths, so the request is decoded before it is compared. A malformed
  // escape matches no licence text and is left to the UI's table.
  const auto decoded = shell::percent_decode(path);
  if (!decoded) return false;
  for (const auto& asset : shell::licence_assets()) {
    if (!asset.path.empty() && asset.path == *decoded) return true;
  }
  return false;
}

tl::expected<ServedFile, std::string> serve_page_file(std::string_view path) {
  // The licence table is tried first because the UI's table answers an unknown path with its page,
  // which would hide the licence texts.
  auto served = is_licence_path(path) ? shell::serve_asset(shell::licence_assets(), path) : shell::serve_asset(path);
  if (!served) return tl::make_unexpected(served.error());
  return ServedFile{std::move(served->bytes), std::move(served->media_type)};
}

}  // namespace

void prepare_process() {
  QWebEngineUrlScheme scheme(QByteArray(APP_SCHEME.data(), static_cast<qsizetype>(APP_SCHEME.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  // A non-empty value from the user's environment is left as it is.
  if (geteuid() == 0 && !env("QTWEBENGINE_DISABLE_SANDBOX")) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine describes its graphics set-up at every start; QT_LOGGING_RULES still brings it back.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

tl::expected<ShellContext, ContextFailure> build_context_on_context_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  // The chain stops at the first failure, so the context is not built on a default stack when the
  // larger one is refused.
  started = started && pthread_attr_setstacksize(&attr, CONTEXT_STACK) == 0 &&
            pthread_create(&thread, &attr, run_context_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    return tl::make_unexpected(ContextFailure{ContextFailure::Kind::ThreadNotStarted,
                                              "unable to create thread with 8MiB stack"});
  }
  // The job lives on this function's stack, so the thread must have ended before the function
  // returns. The join also makes its result visible here.
  pthread_join(thread, nullptr);
  if (!job.result) {
    return tl::make_unexpected(ContextFailure{
        ContextFailure::Kind::BuildFailed,
        fmt::format("creating the generated application context failed: {}", job.result.error())});
  }
  return std::move(*job.result);
}

std::string run_application(const std::shared_ptr<QtAppHandle>& app, int& argc, char** argv,
                            const ShellContext& context) {
  if (!has_display()) {
    return "there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  // QApplication keeps a reference to argc, which is why it is passed by reference and must
  // outlive the application object.
  QApplication qapp(argc, argv);
  end_loop_on_termination_signals(&qapp, [&state = commands::app_state(*app)] {
    return commands::leave_after_writes(state);
  });
  // The name is set before the profile is created, because the profile's default storage folder is
  // derived from it.
  QCoreApplication::setApplicationName(QStringLiteral("velmar-librarian"));
  QGuiApplication::setDesktopFileName(QStringLiteral("velmar-librarian"));
  choose_color_scheme(qapp);

  // A profile with a name keeps its data on disk. The application owns the profile, and the
  // profile owns its scheme handler.
  auto* profile = new QWebEngineProfile(QStringLiteral("velmar-librarian"), &qapp);
  profile->installUrlSchemeHandler(
      QByteArray(APP_SCHEME.data(), static_cast<qsizetype>(APP_SCHEME.size())),
      new AssetSchemeHandler(serve_page_file, profile));

  // The callback holds its own share of the handle, so the handle lives at least as long as the
  // callback.
  QMenuBar* menu_bar = build_menu_bar(*app, [app](std::string_view id) {
    shell::handle_menu_event(*app, id);
  });
  accelerators_before_fields(menu_bar);
  auto* window = new MainWindow(app, profile, menu_bar);
  if (!context.icons.empty()) {
    QIcon icon;
    for (const auto& image : context.icons) icon.addPixmap(QPixmap::fromImage(image));
    window->setWindowIcon(icon);
  }
  window->load_page();
  window->show();
  shell::setup(app);
  const int code = qapp.exec();
  end_process(*app, code);
}

}  // namespace velmar::qtshell
