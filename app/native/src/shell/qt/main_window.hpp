#pragma once
// The window "main": a web view showing the page from the program's own assets.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <QMainWindow>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

class QMenuBar;
class QWebEngineProfile;
class QWebEngineView;

namespace velmar::qtshell {

class Bridge;
class QtAppHandle;

struct ServedFile {
  std::string bytes;
  std::string media_type;
};
// Answers a request path (as the view gives it, percent-encoded) with a file of the page.
using AssetLookup = std::function<tl::expected<ServedFile, std::string>(std::string_view path)>;

// Answers every request under velmar://app/ from the embedded assets.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  AssetSchemeHandler(AssetLookup lookup, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  AssetLookup lookup_;
};

// Stays on the program's origin: other navigations are refused, and a new window the page asks
// for is never shown and loads nothing.
class AppPage : public QWebEnginePage {
  Q_OBJECT

 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(std::shared_ptr<QtAppHandle> app, QWebEngineProfile* profile, QMenuBar* menu_bar);

  void load_page();
  QWebEngineView* view() const { return view_; }
  Bridge* bridge() const { return bridge_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Past the page's guard: window.destroy.
  void destroy_for_real();

  std::shared_ptr<QtAppHandle> app_;
  QWebEngineView* view_;
  AppPage* page_;
  Bridge* bridge_;
  bool destroying_ = false;
};

// The page's address.
QUrl app_page_url();

}  // namespace velmar::qtshell
