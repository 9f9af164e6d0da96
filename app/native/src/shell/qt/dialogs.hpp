#pragma once
// The page's dialogs as Qt widgets. Each is window-modal, shown with open() (never exec(), whose
// nested event loop would run further bridge calls inside this one) and deletes itself when it
// closes; the answer comes from its finished signal.

#include <functional>
#include <string>

#include "invocation.hpp"
#include "service_rules.hpp"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace velmar::qtshell {

enum class FileDialogMode { Open, Save };

// Where a picker opens for a proposed path: an existing folder opens as it is; otherwise the
// nearest folder that exists on the way up, with the proposed name filled in (empty when the
// path was a folder). The backups folder is only created by the first save into it.
struct StartPlace {
  std::string folder;
  std::string name;
};
StartPlace start_place(const std::string& proposed);

// Made, not shown: the tests look at them.
QFileDialog* make_file_dialog(QWidget* parent, FileDialogMode mode, const FileDialogRequest& request);
QMessageBox* make_message_box(QWidget* parent, const MessageRequest& request);
// The cancel button is the default and the Escape button.
QMessageBox* make_question_box(QWidget* parent, const AskRequest& request);

// Shows the dialog and calls `answer` once with its result: a path, a list of paths (multiple)
// or null when cancelled; null for a message; true or false for a question.
void show_file_dialog(QFileDialog* dialog, bool multiple, std::function<void(Answer)> answer);
void show_message_box(QMessageBox* box, std::function<void(Answer)> answer);
void show_question_box(QMessageBox* box, std::function<void(Answer)> answer);

}  // namespace velmar::qtshell
