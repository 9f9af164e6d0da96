// Velmar Librarian: the desktop program.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "application.hpp"
#include "qt_app_handle.hpp"
#include "setup.hpp"
#include "velmar/midi/rtmidi_library.hpp"

int main(int argc, char** argv) {
  using namespace velmar;
  qtshell::prepare_process();

  // The handle carries the dialogs and the opener; the four shared states come next, in order.
  auto app = std::make_shared<qtshell::QtAppHandle>();
  shell::register_states(*app, std::shared_ptr<midi::PortLibrary>(&midi::rtmidi_port_library(),
                                                                    [](midi::PortLibrary*) {}));

  auto context = qtshell::build_context_on_context_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().text.c_str());
    return 101;
  }

  const std::string failure = qtshell::run_application(app, argc, argv, *context);
  std::fprintf(stderr, "error while running the application: %s\n", failure.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}
