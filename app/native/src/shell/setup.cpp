/*
 * Puts the shared states in the handle's registry and loads the stored settings into one of them.
 * register_states has to run before setup, which skips the copy when SettingsState is absent but
 * still applies what it loaded.
 */
#include "setup.hpp"

#include "settings.hpp"
#include "settings_commands.hpp"
#include "state.hpp"
#include "tags.hpp"
#include "themes.hpp"
#include "themes_folder.hpp"
#include "themes_folder.hpp"
#include "velmar/midi/port_library.hpp"

namespace velmar::shell {

namespace {

// AppState refers to its port library; the two live and die together.
struct AppStateWithPorts {
  explicit AppStateWithPorts(std::shared_ptr<midi::PortLibrary> p)
      : ports(std::move(p)), state(*ports) {}
  // Declared before state, which is built from *ports and destroyed first.
  std::shared_ptr<midi::PortLibrary> ports;
  commands::AppState state;
};

}  // namespace

void register_states(AppHandle& app, std::shared_ptr<midi::PortLibrary> ports) {
  auto holder = std::make_shared<AppStateWithPorts>(std::move(ports));
  // The aliasing pointer shares the holder's count, so keeping the state keeps the ports too.
  app.states().manage<commands::AppState>(
      std::shared_ptr<commands::AppState>(holder, &holder->state));
  app.states().manage<prefs::SettingsState>(std::make_shared<prefs::SettingsState>());
  app.states().manage<prefs::TagState>(std::make_shared<prefs::TagState>());
  app.states().manage<prefs::ThemeState>(std::make_shared<prefs::ThemeState>());
}

void setup(const AppHandlePtr& app) {
  prefs::watch_themes_folder(app);
  const prefs::Settings loaded = prefs::load_settings(*app);
  if (auto state = app->states().try_get<prefs::SettingsState>()) {
    // The lock ends with this block, before apply_settings runs.
    std::lock_guard lock(state->mutex);
    state->settings = loaded;
  }
  prefs::apply_settings(*app, loaded);
}

}  // namespace velmar::shell
