/*
 * Receives the page's calls, checks them and answers each under its call id. Commands pass from
 * invoke through the argument parser to dispatch_command; shell services pass from service through
 * a permission check to run_service. Answers leave through deliver_answer together with a page
 * generation, which rises with each new document and when the render process ends, so that a late
 * answer can be told from one the present page asked for. The same two events also drop the close
 * guard.
 */
#include "bridge.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <fmt/format.h>

#include "context.hpp"
#include "desktop.hpp"
#include "dialogs.hpp"
#include "dispatch.hpp"
#include "qt_app_handle.hpp"
#include "service_rules.hpp"

namespace velmar::qtshell {

namespace {

std::string std_text(const QString& text) { return text.toUtf8().toStdString(); }

// Empty text and a JSON null both mean "no arguments" and become {}. Other non-objects, such as
// [1], are refused, and a parse error is turned into text because no exception may leave a slot
// called by Qt.
tl::expected<Json, std::string> parse_service_args(std::string_view name, const QString& text) {
  const std::string utf8 = std_text(text);
  try {
    Json args = utf8.empty() ? Json::object() : Json::parse(utf8);
    if (args.is_null()) args = Json::object();
    if (!args.is_object()) {
      return tl::make_unexpected(fmt::format("invalid args for {}: expected a map", name));
    }
    return args;
  } catch (const Json::exception& e) {
    return tl::make_unexpected(fmt::format("invalid args for {}: {}", name, e.what()));
  }
}

}  // namespace

// The window is the QObject parent, so the bridge is deleted along with it.
Bridge::Bridge(std::shared_ptr<QtAppHandle> app, QWidget* window, QWebEnginePage* page,
               std::function<void()> destroy_window)
    : QObject(window),
      app_(std::move(app)),
      window_(window),
      page_(page),
      destroy_window_(std::move(destroy_window)) {}

void Bridge::page_load_started() {
  ++generation_;
  guard_close_ = false;
  render_alive_ = true;
}

// The generation rises here too, so answers meant for the dead page do not count for its
// successor. render_alive_ stays false until the next document starts to load.
void Bridge::render_process_ended() {
  ++generation_;
  guard_close_ = false;
  render_alive_ = false;
}

bool Bridge::from_app_origin() const {
  if (!page_) return false;
  const QUrl url = page_->url();
  return is_app_origin(std_text(url.scheme()), std_text(url.host()), url.port());
}

// Uses the generation of this moment, so it suits answers given during the call itself; anything
// answered later needs replier.
void Bridge::reply(const QString& call_id, const Answer& answer) {
  app_->deliver_answer(generation_, call_id, shell::encode_answer(answer));
}

// Captures the app and the generation by value and not the bridge, which may be gone by the time
// of the answer. A call made in generation 3 is still answered as 3 after a reload has moved the
// page to 4.
std::function<void(Answer)> Bridge::replier(const QString& call_id) {
  // Settled on whichever thread answers; written as text there, then queued to the page.
  return [app = app_, generation = generation_, call_id](Answer answer) {
    app->deliver_answer(generation, call_id, shell::encode_answer(answer));
  };
}

void Bridge::invoke(const QString& callId, const QString& command, const QString& argsJson) {
  const std::string name = std_text(command);
  // Made before the checks, so that refusals and the command's own answer take the same way back.
  Responder responder(replier(callId));
  // An unknown name is refused as such, whatever its arguments hold.
  if (!shell::is_command(name)) return responder.reject(shell::not_found_text(name));
  auto args = shell::parse_arguments(name, std_text(argsJson));
  if (!args) return responder.reject(args.error());
  // The invocation gets a copy of the responder; the one kept here can still reject if no handler
  // takes the name.
  if (!shell::dispatch_command(app_, Invocation{name, std::move(*args), responder})) {
    responder.reject(shell::not_found_text(name));
  }
}

void Bridge::service(const QString& callId, const QString& service, const QString& op,
                     const QString& argsJson) {
  const std::string service_name = std_text(service);
  const std::string op_name = std_text(op);
  // Comes before the arguments are parsed: a call that is not allowed gets that answer even when
  // its arguments are malformed.
  if (auto allowed = shell_call_allowed(service_name, op_name); !allowed) {
    return reply(callId, tl::make_unexpected(allowed.error()));
  }
  auto args = parse_service_args(fmt::format("{}.{}", service_name, op_name), argsJson);
  if (!args) return reply(callId, tl::make_unexpected(args.error()));
  run_service(callId, service_name, op_name, *args);
}

tl::expected<void, std::string> Bridge::shell_call_allowed(const std::string& service,
                                                           const std::string& op) const {
  // The origin is read anew for each call, since the page may have navigated since the last one.
  return check_service_call(MAIN_WINDOW, from_app_origin(), service, op);
}

void Bridge::run_service(const QString& call_id, const std::string& service, const std::string& op,
                         const Json& args) {
  // Holds references to this call's parameters, so it may only be used before run_service returns.
  auto fail = [&](std::string text) { reply(call_id, tl::make_unexpected(std::move(text))); };
  if (service == "app" && op == "version") {
    return reply(call_id, Json(std::string(shell::VERSION)));
  }
  if (service == "window" && op == "guard_close") {
    // Lasts for the present document only; the next one has to ask again.
    guard_close_ = true;
    return reply(call_id, Json(nullptr));
  }
  if (service == "window" && op == "destroy") {
    // The answer goes first, because destroying the window may take the page and this object with
    // it.
    reply(call_id, Json(nullptr));
    return destroy_window_();
  }
  if (service == "dialog" && (op == "open" || op == "save")) {
    auto request = read_file_dialog_request(args);
    if (!request) return fail(request.error());
    const auto mode = op == "open" ? FileDialogMode::Open : FileDialogMode::Save;
    // Several files can be chosen only when opening files: for a save or a folder the flag is
    // ignored, and one result is given.
    const bool multiple = mode == FileDialogMode::Open && request->multiple && !request->directory;
    // Returns while the dialog may still be open; the replier answers once the user has chosen.
    return show_file_dialog(make_file_dialog(window_, mode, *request), multiple, replier(call_id));
  }
  if (service == "dialog" && op == "message") {
    auto request = read_message_request(args);
    if (!request) return fail(request.error());
    return show_message_box(make_message_box(window_, *request), replier(call_id));
  }
  if (service == "dialog" && op == "ask") {
    auto request = read_ask_request(args);
    if (!request) return fail(request.error());
    return show_question_box(make_question_box(window_, *request), replier(call_id));
  }
  if (service == "opener" && op == "open_url") {
    auto url = read_url(args);
    if (!url) return fail(url.error());
    if (!shell::url_open_allowed(*url)) return fail(fmt::format("Not allowed to open the URL {}", *url));
    // Strict parsing does not repair a malformed URL, so what is opened is what was checked above.
    const QUrl qurl(QString::fromStdString(*url), QUrl::StrictMode);
    if (!qurl.isValid() || !QDesktopServices::openUrl(qurl)) {
      return fail(fmt::format("Could not open the URL {}", *url));
    }
    return reply(call_id, Json(nullptr));
  }
  if (service == "opener" && op == "reveal") {
    auto path = read_path(args);
    if (!path) return fail(path.error());
    // The file manager may answer after this call is over, hence a replier and not reply.
    auto answer = replier(call_id);
    return reveal_in_file_manager(*path, [answer](tl::expected<void, std::string> shown) {
      if (!shown) return answer(tl::make_unexpected(shown.error()));
      answer(Json(nullptr));
    });
  }
  fail(fmt::format("{}.{} not allowed", service, op));  // granted but not served: none today
}

}  // namespace velmar::qtshell
