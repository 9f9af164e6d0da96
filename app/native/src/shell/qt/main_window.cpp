#include "main_window.hpp"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>

#include "bridge.hpp"
#include "context.hpp"
#include "qt_app_handle.hpp"
#include "service_rules.hpp"

namespace velmar::qtshell {

namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Used for both served requests and navigations, so the two agree on what belongs to the program.
// The byte arrays are named locals because the string views point into them; port() is -1 when the
// URL gives none.
bool is_app_url(const QUrl& url) {
  const QByteArray scheme = url.scheme().toUtf8();
  const QByteArray host = url.host().toUtf8();
  return is_app_origin(std::string_view(scheme.constData(), static_cast<std::size_t>(scheme.size())),
                       std::string_view(host.constData(), static_cast<std::size_t>(host.size())),
                       url.port());
}

// The web channel's client, in the page's own world before any of its scripts run.
QWebEngineScript channel_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QWebEngineScript script;
  if (file.open(QIODevice::ReadOnly)) script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setName(QStringLiteral("qwebchannel"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// The shell's navigation check never sees a navigation that needs no request (about:blank,
// about:srcdoc): the engine commits those in place. The page's navigate event does see them; the
// listener sits in a world of its own, out of reach of the page's scripts.
QWebEngineScript navigation_guard_script() {
  const QString own = QStringLiteral("%1://%2/").arg(qt_text(APP_SCHEME), qt_text(APP_HOST));
  QWebEngineScript script;
  // Where the engine has no navigation object the script does nothing instead of failing.
  // Otherwise a destination that does not start with the program's own prefix is cancelled.
  script.setSourceCode(QStringLiteral(
      "(() => {\n"
      "  if (typeof navigation === 'undefined') return;\n"
      "  navigation.addEventListener('navigate', (event) => {\n"
      "    if (!event.destination.url.startsWith('%1')) event.preventDefault();\n"
      "  });\n"
      "})();\n").arg(own));
  script.setName(QStringLiteral("navigation-guard"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace

// This address has to pass is_app_url, or the scheme handler would refuse the program's own page.
QUrl app_page_url() { return QUrl(QStringLiteral("velmar://app/index.html")); }

AssetSchemeHandler::AssetSchemeHandler(AssetLookup lookup, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), lookup_(std::move(lookup)) {}

// Each path through here ends the job exactly once, with a failure or a reply. Origin and method
// are checked before the lookup sees the path.
void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!is_app_url(url)) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
  if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
  // The lookup does the percent-decoding itself.
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  auto served = lookup_(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  if (!served) return job->fail(QWebEngineUrlRequestJob::RequestFailed);
  // The engine reads the buffer after this function has returned, so it belongs to the job and
  // goes with it. The bytes are copied, as `served` ends here.
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(served->bytes));
  job->reply(QByteArray::fromStdString(served->media_type), body);
}

// The navigation type and the main-frame flag are ignored, so a subframe is held to the same rule
// as the page.
bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return is_app_url(url);
}

namespace {

// Where a window the page asks for goes: a page that is never shown, takes no navigation, and
// ends once its first load has ended or it is closed. Declining with no page is not enough: the
// engine then drops the new window's contents at once, and while a DevTools client watches for
// new targets the page's thread waits for that client to let the new window run, which it never
// sees, so the page would hang for good. The first load ends only after the new window runs.
class DiscardedWindow : public QWebEnginePage {
 public:
  // Owned by the program's page, not by the window that asked: one ending never takes another.
  DiscardedWindow(QWebEngineProfile* profile, QObject* owner) : QWebEnginePage(profile, owner) {
    connect(this, &QWebEnginePage::loadFinished, this, &QObject::deleteLater);
    connect(this, &QWebEnginePage::windowCloseRequested, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override { return false; }
  QWebEnginePage* createWindow(WebWindowType) override {
    return new DiscardedWindow(profile(), parent());
  }
};

}  // namespace

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  return new DiscardedWindow(profile(), this);
}

MainWindow::MainWindow(std::shared_ptr<QtAppHandle> app, QWebEngineProfile* profile,
                       QMenuBar* menu_bar)
    : app_(std::move(app)) {
  setWindowTitle(qt_text(shell::PRODUCT_NAME));
  resize(shell::WINDOW_WIDTH, shell::WINDOW_HEIGHT);
  setMinimumSize(shell::WINDOW_MIN_WIDTH, shell::WINDOW_MIN_HEIGHT);
  setMenuBar(menu_bar);

  view_ = new QWebEngineView(this);
  // The view owns the page, so it goes with the window. The profile comes from outside, and Qt
  // needs it to outlive the page.
  page_ = new AppPage(profile, view_);
  // The page handles drops itself (HTML5 drag and drop between its panes).
  page_->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  page_->scripts().insert(channel_script());
  page_->scripts().insert(navigation_guard_script());

  // The callback holds a plain `this`, so the bridge must not call it once the window is gone.
  bridge_ = new Bridge(app_, this, page_, [this] { destroy_for_real(); });
  auto* channel = new QWebChannel(page_);
  channel->registerObject(QStringLiteral("velmar"), bridge_);
  // This has to be the same world as in channel_script(), or the client there would not find the
  // channel's transport.
  page_->setWebChannel(channel, QWebEngineScript::MainWorld);

  // This fires for each load, reloads included, so the bridge learns whenever a page is being
  // replaced.
  connect(page_, &QWebEnginePage::loadStarted, bridge_, &Bridge::page_load_started);
  connect(page_, &QWebEnginePage::renderProcessTerminated, bridge_,
          [bridge = bridge_](QWebEnginePage::RenderProcessTerminationStatus, int) {
            bridge->render_process_ended();
          });

  view_->setPage(page_);
  setCentralWidget(view_);
  // Comes last because it hands over the view and the bridge, which must both exist by then.
  app_->attach_window(this, view_, bridge_);
}

void MainWindow::load_page() { page_->load(app_page_url()); }

void MainWindow::destroy_for_real() {
  // Set before close(), which runs closeEvent straight away; otherwise a guarded window would ask
  // the page again and stay open.
  destroying_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // While guarded, the event is ignored so the window stays, and the signal passes the request on.
  // The window then closes only through a later attempt that is unguarded or made by
  // destroy_for_real().
  if (!destroying_ && bridge_->close_guarded()) {
    event->ignore();
    Q_EMIT bridge_->closeRequested();
    return;
  }
  event->accept();
  app_->window_closed();
  // This does not stop the process here; it makes the event loop return 0, after the app handle
  // has been told.
  QCoreApplication::exit(0);
}

}  // namespace velmar::qtshell
