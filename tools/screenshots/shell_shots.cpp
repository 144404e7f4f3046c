// Screenshots of the shell: the home screen at start and each tab.

#include "tools/screenshots/screenshots.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"

QL_SCREENSHOT("shell_start") { h.start(); }

QL_SCREENSHOT("shell_tabs_contacts") {
    h.start();
    h.window->scenes().show_main_home();
    h.window->main_screen().switch_tab(1);
}

QL_SCREENSHOT("shell_tabs_contacts_wide") {
    h.start();
    h.window->resize(1280, 800);
    h.window->scenes().show_main_home();
    h.window->main_screen().switch_tab(1);
}

// A first start without a key: the welcome card over her home.
QL_SCREENSHOT("shell_welcome") {
    h.data.write("data/settings.json", ql::json{{"api_key", ""}}.dump());
    h.start();
}

QL_SCREENSHOT("shell_welcome_wide") {
    h.data.write("data/settings.json", ql::json{{"api_key", ""}}.dump());
    h.start();
    h.window->resize(1280, 800);
}
