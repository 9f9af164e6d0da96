#pragma once
// The one object the page talks to over the web channel, registered as "velmar". All JSON
// travels as text: Qt's own JSON types would re-sort the keys.

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "invocation.hpp"

class QWebEnginePage;
class QWidget;

namespace velmar::qtshell {

class QtAppHandle;

class Bridge : public QObject {
  Q_OBJECT

 public:
  // `destroy_window` closes the window for real, past the page's guard.
  Bridge(std::shared_ptr<QtAppHandle> app, QWidget* window, QWebEnginePage* page,
         std::function<void()> destroy_window);

  // The signal below is named as the page knows it; this keeps QObject's event handler visible.
  using QObject::event;

  // Changes with every new document in the page; answers carry the one they were asked from.
  std::uint64_t page_generation() const { return generation_; }
  // Whether a close of the window goes to the page first: it has installed its guard and its
  // render process is alive (a dead page must not make the window unclosable).
  bool close_guarded() const { return guard_close_ && render_alive_; }

  // A new document starts: its guard is not installed yet; older calls' answers are dropped.
  void page_load_started();
  void render_process_ended();

 public Q_SLOTS:
  // A program command.
  void invoke(const QString& callId, const QString& command, const QString& argsJson);
  // A shell service.
  void service(const QString& callId, const QString& service, const QString& op,
               const QString& argsJson);

 Q_SIGNALS:
  void answered(const QString& callId, bool ok, const QString& json);
  void event(const QString& name, const QString& payloadJson);
  void closeRequested();

 private:
  void reply(const QString& call_id, const Answer& answer);
  std::function<void(Answer)> replier(const QString& call_id);
  bool from_app_origin() const;
  tl::expected<void, std::string> shell_call_allowed(const std::string& service,
                                                     const std::string& op) const;
  void run_service(const QString& call_id, const std::string& service, const std::string& op,
                   const Json& args);

  std::shared_ptr<QtAppHandle> app_;
  QWidget* window_;
  QWebEnginePage* page_;
  std::function<void()> destroy_window_;
  std::uint64_t generation_ = 0;
  bool guard_close_ = false;
  bool render_alive_ = true;
};

}  // namespace velmar::qtshell
