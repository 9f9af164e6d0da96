#pragma once
// The tests' QApplication, on Qt's offscreen platform so that widgets need no display.

#include <cstdlib>

#include <QApplication>

namespace velmar::qtshell::testing {

inline QApplication& offscreen_app() {
  static int argc = 1;
  static char name[] = "velmar-qt-shell-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);  // lives until the test program ends
  }();
  return *app;
}

}  // namespace velmar::qtshell::testing
