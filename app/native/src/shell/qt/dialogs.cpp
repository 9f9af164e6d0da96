/*
 * Builds the page's dialogs from their requests and turns the way each one ends into an answer.
 * The make functions only configure a dialog; the show functions connect its finished signal and
 * then open it, so the call returns at once and the answer comes later from the event loop. Each
 * dialog is set to delete itself on closing, so a caller must not keep using the pointer after
 * that. File pickers get their starting folder and name from start_place.
 */
#include "dialogs.hpp"

#include <filesystem>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "context.hpp"

namespace velmar::qtshell {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string std_text(const QString& text) { return text.toUtf8().toStdString(); }

QString title_of(const std::optional<std::string>& title) {
  return qt_text(title ? std::string_view(*title) : shell::PRODUCT_NAME);
}

QMessageBox::Icon icon_of(MessageKind kind) {
  // With no default label a compiler can warn about a kind added later; at run time such a kind
  // would get the information icon.
  switch (kind) {
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Info:
      break;
  }
  return QMessageBox::Information;
}

QMessageBox* base_box(QWidget* parent, const MessageRequest& request) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setWindowTitle(title_of(request.title));
  box->setText(qt_text(request.message));
  // Without this Qt guesses the format, and a message containing something like "<b>" could be
  // shown as markup.
  box->setTextFormat(Qt::PlainText);
  box->setIcon(icon_of(request.kind));
  return box;
}

bool is_folder(const std::filesystem::path& path) {
  // The error_code overload returns false for a path that cannot be examined, where the other one
  // would throw.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

// If only /t exists, "/t/Documents/Backups/x.syx" climbs past Backups and Documents and gives
// folder "/t" with name "x.syx". The missing folders are dropped from the result, not created.
StartPlace start_place(const std::string& proposed) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(proposed).lexically_normal();
  if (is_folder(path)) return {path.string(), ""};
  if (!path.has_filename()) path = path.parent_path();  // "a/b/" proposes b
  fs::path folder = path.parent_path();
  while (!folder.empty() && !is_folder(folder)) {
    const fs::path up = folder.parent_path();
    // The parent of the root is the root itself, so without this the loop would never end there. A
    // relative path ends the loop by running out of parents.
    if (up == folder) break;
    folder = up;
  }
  // A bare name such as "x.syx" has no parent, so it starts in the current folder and keeps its
  // name.
  if (folder.empty() || !is_folder(folder)) {
    std::error_code error;
    folder = fs::current_path(error);
  }
  return {folder.string(), path.filename().string()};
}

QFileDialog* make_file_dialog(QWidget* parent, FileDialogMode mode, const FileDialogRequest& request) {
  auto* dialog = new QFileDialog(parent, title_of(request.title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // Save is tested first, so a request's `directory` and `multiple` have no effect on a save
  // picker.
  if (mode == FileDialogMode::Save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt appends this suffix when the user types a name without one.
    if (auto suffix = default_suffix(request.filters)) dialog->setDefaultSuffix(qt_text(*suffix));
  } else if (request.directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!request.filters.empty() && !(mode == FileDialogMode::Open && request.directory)) {
    QStringList filters;
    for (const auto& filter : request.filters) filters << qt_text(name_filter(filter));
    dialog->setNameFilters(filters);
  }
  if (request.default_path && !request.default_path->empty()) {
    const StartPlace place = start_place(*request.default_path);
    dialog->setDirectory(qt_text(place.folder));
    // The name is bare, so the dialog takes it relative to the folder set just above.
    if (!place.name.empty()) dialog->selectFile(qt_text(place.name));
  }
  return dialog;
}

QMessageBox* make_message_box(QWidget* parent, const MessageRequest& request) {
  auto* box = base_box(parent, request);
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

QMessageBox* make_question_box(QWidget* parent, const AskRequest& request) {
  auto* box = base_box(parent, request.text);
  // The roles given here are what show_question_box reads to tell yes from no.
  box->addButton(qt_text(request.ok_label), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(qt_text(request.cancel_label), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  return box;
}

// `multiple` decides the shape of the answer: a list even when one file was chosen, otherwise a
// single string. The lambda copies `answer`, since it runs after this function has returned.
void show_file_dialog(QFileDialog* dialog, bool multiple, std::function<void(Answer)> answer) {
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, multiple, answer](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) return answer(Json(nullptr));
    if (!multiple) return answer(Json(std_text(files.constFirst())));
    Json list = Json::array();
    for (const auto& f : files) list.push_back(std_text(f));
    answer(std::move(list));
  });
  dialog->open();
}

void show_message_box(QMessageBox* box, std::function<void(Answer)> answer) {
  QObject::connect(box, &QDialog::finished, box, [answer](int) { answer(Json(nullptr)); });
  box->open();
}

void show_question_box(QMessageBox* box, std::function<void(Answer)> answer) {
  QObject::connect(box, &QDialog::finished, box, [box, answer](int) {
    // This is null when the box ended without a button press, which counts as no. The signal's
    // number is ignored because for custom buttons it is an opaque value; the role decides.
    QAbstractButton* clicked = box->clickedButton();
    answer(Json(clicked != nullptr && box->buttonRole(clicked) == QMessageBox::AcceptRole));
  });
  box->open();
}

}  // namespace velmar::qtshell
