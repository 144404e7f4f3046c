#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "ui/ui_context.h"

namespace ql {

class AppContext;
class Appearance;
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
    Appearance& appearance() { return *appearance_; }
    // Asked by Ctrl+W: true when a tray icon is shown, so the window only hides and the app
    // keeps running in the tray; otherwise Ctrl+W quits like the close button.
    void set_tray_shown(std::function<bool()> shown) { tray_shown_ = std::move(shown); }
    // Ctrl+W: hide to the tray when one is shown, else close.
    void close_or_hide();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A character card file dropped anywhere on the window opens its import preview.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AppContext& context_;
    Appearance* appearance_;
    std::function<bool()> tray_shown_;
    SceneManager* scenes_;
    QWidget* layer_;
    MainScreen* main_;
};

}  // namespace ql
