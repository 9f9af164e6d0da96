#pragma once
// Start-up: the shared states, and the setup step that runs once the window exists.

#include <memory>

#include "app_handle.hpp"

namespace velmar::midi {
class PortLibrary;
}

namespace velmar::shell {

// Themes watcher, settings.json into SettingsState, then apply_settings. Never fails.
// Takes the shared handle because the themes watcher holds the application weakly.
void setup(const AppHandlePtr& app);

// AppState (over `ports`, kept alive with it), SettingsState, TagState, ThemeState, in this order.
void register_states(AppHandle& app, std::shared_ptr<midi::PortLibrary> ports);

}  // namespace velmar::shell
