// Velmar Librarian: the desktop program.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "application.hpp"
#include "qt_app_handle.hpp"
#include "run_failure.hpp"
#include "setup.hpp"
#include "velmar/midi/rtmidi_library.hpp"

int main(int argc, char** argv) {
  using namespace velmar;
  qtshell::fail_to_run_on_qt_fatal();
  qtshell::prepare_process();

  // The handle carries the dialogs and the opener; the four shared states come next, in order.
  auto app = std::make_shared<qtshell::QtAppHandle>();
  shell::register_states(*app, std::shared_ptr<midi::PortLibrary>(&midi::rtmidi_port_library(),
                                                                    [](midi::PortLibrary*) {}));

  auto context = qtshell::build_context_on_context_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().text.c_str());
    return qtshell::RUN_FAILURE_EXIT_CODE;
  }

  qtshell::fail_to_run(qtshell::run_application(app, argc, argv, *context));
}
