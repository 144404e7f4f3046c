#pragma once

#include <QWidget>
#include <memory>

#include "ui/ui_context.h"

namespace ql {

class AppContext;
class MainScreen;
class SceneManager;

// The one window of the app, in phone proportions: the main screen, and above it the layer
// that holds the page stack.
class AppWindow final : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(AppContext& context, QWidget* parent = nullptr);
    ~AppWindow() override;

    SceneManager& scenes() { return *scenes_; }
    MainScreen& main_screen() { return *main_; }
    UiContext& ui();
    // Shows the window in front and gives it the focus (a later launch, the tray, a notice).
    void bring_to_front();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppContext& context_;
    SceneManager* scenes_;
    QWidget* layer_;
    MainScreen* main_;
};

}  // namespace ql
