#pragma once
// The program's start and end on Qt: what must happen before the application object exists,
// the constant context built on a thread with a large stack, the event loop, and the way out.

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <tl/expected.hpp>

namespace velmar::qtshell {

class QtAppHandle;

// Before the QApplication: the page's scheme, the engine's sandbox (off only for root, which it
// refuses to run under), the GL sharing the web engine needs.
void prepare_process();

struct ShellContext {
  std::vector<QImage> icons;  // the window icon's sizes; none found leaves the window without
};

struct ContextFailure {
  enum class Kind { ThreadNotStarted, BuildFailed } kind;
  std::string text;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
tl::expected<ShellContext, ContextFailure> build_context_on_context_thread();

// Opens the window and runs the event loop; ends the process itself (end_process) once the loop
// is over. It returns only when the application cannot be run, with the reason.
std::string run_application(const std::shared_ptr<QtAppHandle>& app, int& argc, char** argv,
                            const ShellContext& context);


}  // namespace velmar::qtshell
