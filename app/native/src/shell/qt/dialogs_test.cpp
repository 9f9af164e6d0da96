/*
 * Runs real dialogs on an offscreen application and looks at them from two sides. Some tests only
 * inspect what the make functions built and then delete the dialog themselves, as it was never
 * shown and so never closes. Others show a dialog, end it by a click, reject() or accept(), and
 * read the answer that the callback stored in a local variable. The picker tests use temporary
 * folders, so which parts of a proposed path exist is known exactly.
 */
#include "dialogs.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include "offscreen_app.hpp"
#include "temp_dir.hpp"

namespace velmar::qtshell {
namespace {

// Qt allows no widget before the application object exists, so SetUp, which runs before each test
// body, asks for it. settle() handles the events pending at that moment but not deferred
// deletions.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreen_app(); }
  static void settle() { QCoreApplication::processEvents(); }
};

AskRequest discard_question() {
  return AskRequest{{std::nullopt, "Discard the changes?", MessageKind::Warning}, "Discard", "Keep them"};
}

// The label must match exactly. The result is null when no button has it, so a test should check
// before using it where the label is in doubt.
QPushButton* button_labelled(QMessageBox* box, const QString& label) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == label) return qobject_cast<QPushButton*>(b);
  }
  return nullptr;
}

TEST_F(Dialogs, TheQuestionsCancelLabelIsTheDefaultAndTheEscape) {
  QMessageBox* box = make_question_box(nullptr, discard_question());
  QPushButton* keep = button_labelled(box, "Keep them");
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(button_labelled(box, "Discard"), nullptr);
  // Exactly two buttons shows that Qt added no standard button of its own.
  EXPECT_EQ(box->buttons().size(), 2);
  EXPECT_EQ(box->defaultButton(), keep);
  EXPECT_EQ(box->escapeButton(), keep);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  // The request carries no title, so the product name takes its place.
  EXPECT_EQ(box->windowTitle(), "Velmar Librarian");
  EXPECT_EQ(box->text(), "Discard the changes?");
  delete box;
}

TEST_F(Dialogs, AQuestionAnswersWhichButtonEndedIt) {
  struct Case {
    const char* press;  // a label, or null for Escape / the close button
    bool expected;
  };
  for (const Case c : {Case{"Discard", true}, Case{"Keep them", false}, Case{nullptr, false}}) {
    // A QPointer turns null when its object is destroyed, which lets the end of the loop see that
    // the box has gone.
    QPointer<QMessageBox> box = make_question_box(nullptr, discard_question());
    std::optional<Answer> answer;
    int answers = 0;
    // The callback writes to locals by reference, so the box has to finish within this round of
    // the loop.
    show_question_box(box, [&](Answer a) {
      answer = std::move(a);
      ++answers;
    });
    // open() returns without waiting, so an answer at this point would have come before the user
    // chose.
    EXPECT_FALSE(answer) << "answered before anything was pressed";
    if (c.press) {
      button_labelled(box, c.press)->click();
    } else {
      // reject() ends the box with no clicked button, which has to count as false just like the
      // cancel button.
      box->reject();
    }
    settle();
    // Counting the calls catches a second answer, which the stored value alone would hide.
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(answer && answer->has_value());
    // The first * opens the optional, the second the answer inside it; the assertion above makes
    // both valid.
    EXPECT_EQ(**answer, Json(c.expected)) << (c.press ? c.press : "escape");
    // Deletion on close is only queued, and processEvents() leaves such events alone outside a
    // running event loop, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull()) << "the box deletes itself once closed";
  }
}

TEST_F(Dialogs, AMessageAnswersNullWhenClosed) {
  QMessageBox* box = make_message_box(nullptr, {"Sheet", "Written.", MessageKind::Error});
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->windowTitle(), "Sheet");
  std::optional<Answer> answer;
  show_message_box(box, [&](Answer a) { answer = std::move(a); });
  box->button(QMessageBox::Ok)->click();
  settle();
  // This tells a null that was delivered from no answer at all; only the first passes.
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_TRUE((*answer)->is_null());
}

TEST_F(Dialogs, ASavePickerAddsTheFirstFiltersExtension) {
  velmar::testing::TempDir dir;
  FileDialogRequest request;
  request.default_path = (dir / "bank.syx").string();
  // The first filter supplies the default suffix "syx". A filter without extensions becomes "(*)",
  // and each extension is listed in lower and upper case.
  request.filters = {{"SysEx", {"syx"}}, {"All files", {}}};
  QFileDialog* dialog = make_file_dialog(nullptr, FileDialogMode::Save, request);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix(), "syx");
  EXPECT_EQ(dialog->nameFilters(), (QStringList{"SysEx (*.syx *.SYX)", "All files (*)"}));
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.path().string());
  delete dialog;
}

TEST_F(Dialogs, APickerStartsInTheNearestFolderThatExists) {
  velmar::testing::TempDir dir;
  std::filesystem::create_directories(dir / "Backups");
  velmar::testing::write_file(dir / "Backups" / "old.syx", "x");
  velmar::testing::write_file(dir / "plain", "x");
  const std::string top = dir.path().string();
  struct Case {
    std::string proposed;
    StartPlace expected;
  };
  // Backups is the only subfolder that exists. A path below Documents therefore climbs to the top
  // folder and keeps just its last part, while "/Backups/More/" stops at Backups and proposes
  // "More" despite the slash at its end.
  const Case cases[] = {
      {top + "/Backups", {top + "/Backups", ""}},
      {top + "/Backups/old.syx", {top + "/Backups", "old.syx"}},
      {top + "/Backups/new.syx", {top + "/Backups", "new.syx"}},
      {top + "/Documents/Prophet 12 Backups/velmar-list.syx", {top, "velmar-list.syx"}},
      {top + "/Documents/Prophet 12 Backups", {top, "Prophet 12 Backups"}},
      {top + "/Backups/More/", {top + "/Backups", "More"}},
      // A file where a folder is expected is no place to start.
      {top + "/plain/sheet.pdf", {top, "sheet.pdf"}},
  };
  for (const Case& c : cases) {
    const StartPlace got = start_place(c.proposed);
    EXPECT_EQ(got.folder, c.expected.folder) << c.proposed;
    EXPECT_EQ(got.name, c.expected.name) << c.proposed;
  }
}

TEST_F(Dialogs, ASavePickerForAMissingBackupsFolderProposesTheNameInTheNearestFolder) {
  velmar::testing::TempDir dir;
  struct Case {
    std::vector<FileFilter> filters;
    const char* name;
    const char* suffix;
  };
  // The last two cases hold the same filters in opposite order, which shows that the suffix
  // follows the first filter and not the name.
  const Case cases[] = {
      {{{"SysEx", {"syx"}}}, "velmar-backup-20261226-090507.syx", "syx"},
      {{{"PDF", {"pdf"}}, {"CSV", {"csv"}}}, "U1.pdf", "pdf"},
      {{{"CSV", {"csv"}}, {"PDF", {"pdf"}}}, "U1.csv", "csv"},
  };
  for (const Case& c : cases) {
    FileDialogRequest request;
    // Neither Documents nor the folder below it exists, so start_place climbs two levels to the
    // temporary folder.
    request.default_path = (dir / "Documents" / "Prophet 12 Backups" / c.name).string();
    request.filters = c.filters;
    QFileDialog* dialog = make_file_dialog(nullptr, FileDialogMode::Save, request);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.path().string()) << c.name;
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    // The full path shows that the missing folders were left out: the file is proposed directly in
    // the temporary folder.
    EXPECT_EQ(dialog->selectedFiles().constFirst().toStdString(), (dir / c.name).string());
    EXPECT_EQ(dialog->defaultSuffix().toStdString(), c.suffix);
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite)) << "asks before replacing a file";
    delete dialog;
  }

  // A folder picker given the same missing folder has to open in the same nearest place.
  FileDialogRequest folder;
  folder.directory = true;
  folder.default_path = (dir / "Documents" / "Prophet 12 Backups").string();
  QFileDialog* folders = make_file_dialog(nullptr, FileDialogMode::Open, folder);
  EXPECT_EQ(folders->directory().absolutePath().toStdString(), dir.path().string());
  delete folders;
}

TEST_F(Dialogs, OpenPickersChooseFilesOrAFolder) {
  velmar::testing::TempDir dir;
  FileDialogRequest one;
  // The path is an existing folder, so it opens as it is and no name is filled in.
  one.default_path = dir.path().string();
  QFileDialog* single = make_file_dialog(nullptr, FileDialogMode::Open, one);
  EXPECT_EQ(single->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(single->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(single->directory().absolutePath().toStdString(), dir.path().string());
  delete single;

  FileDialogRequest many;
  many.multiple = true;
  QFileDialog* multiple = make_file_dialog(nullptr, FileDialogMode::Open, many);
  EXPECT_EQ(multiple->fileMode(), QFileDialog::ExistingFiles);
  delete multiple;

  FileDialogRequest folder;
  folder.directory = true;
  // The filters are given on purpose beside `directory`: a folder picker must still be a folder
  // picker.
  folder.filters = {{"SysEx", {"syx"}}};
  QFileDialog* folders = make_file_dialog(nullptr, FileDialogMode::Open, folder);
  EXPECT_EQ(folders->fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(folders->testOption(QFileDialog::ShowDirsOnly));
  delete folders;
}

TEST_F(Dialogs, ACancelledPickerAnswersNullAndAChosenOneItsPaths) {
  velmar::testing::TempDir dir;
  velmar::testing::write_file(dir / "a.syx", "x");
  velmar::testing::write_file(dir / "b.syx", "x");
  FileDialogRequest request;
  request.multiple = true;
  request.default_path = dir.path().string();

  QFileDialog* cancelled = make_file_dialog(nullptr, FileDialogMode::Open, request);
  std::optional<Answer> answer;
  show_file_dialog(cancelled, true, [&](Answer a) { answer = std::move(a); });
  cancelled->reject();
  settle();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_TRUE((*answer)->is_null());

  QFileDialog* chosen = make_file_dialog(nullptr, FileDialogMode::Open, request);
  // Cleared so that the null from the cancelled picker cannot pass for the second answer.
  answer.reset();
  show_file_dialog(chosen, true, [&](Answer a) { answer = std::move(a); });
  // Several names, each in quotes, is the form in which the dialog's name field holds more than
  // one file.
  chosen->selectFile(QStringLiteral("\"a.syx\" \"b.syx\""));
  // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so the
  // file dialog's own version still runs.
  static_cast<QDialog*>(chosen)->accept();
  settle();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, Json::array({(dir / "a.syx").string(), (dir / "b.syx").string()}));
}

}  // namespace
}  // namespace velmar::qtshell
