#pragma once

// What every screen gets: the services (AppContext) and the page stack (SceneManager).

namespace ql {

class AppContext;
class SceneManager;

struct UiContext {
    AppContext& app;
    SceneManager& scenes;
};

}  // namespace ql
