#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_context.h"

namespace ql {

class AppContext;
class Appearance;
class MainScreen;
class PaneEmptyState;
class PaneHandle;
struct SwitcherEntry;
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
    // A wide window shows the tab's list and the open page side by side.
    [[nodiscard]] bool two_panes() const;
    [[nodiscard]] int pane_width() const { return pane_width_; }
    void set_pane_width(int width);
    [[nodiscard]] PaneEmptyState* pane_empty() const { return empty_; }
    [[nodiscard]] PaneHandle* pane_handle() const { return handle_; }
    // The chat open in the window ("" when none): the chat list highlights its row.
    [[nodiscard]] std::string open_chat_id() const;
    // The next (+1) or previous (-1) chat of the list after the open one.
    void step_chat(int step);
    // Ctrl+K: every chat (in list order) and every contact without one, by name.
    void open_switcher();
    std::vector<SwitcherEntry> switcher_entries();
    // The chats in the list's order (from the chats' records while the list is not built yet).
    std::vector<std::string> chat_order();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A character card file dropped anywhere on the window opens its import preview.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayout();
    void open_chat(const std::string& chat_id);

    AppContext& context_;
    Appearance* appearance_;
    std::function<bool()> tray_shown_;
    SceneManager* scenes_;
    QWidget* layer_;
    MainScreen* main_;
    PaneEmptyState* empty_ = nullptr;
    PaneHandle* handle_ = nullptr;
    int pane_width_ = 360;
};

}  // namespace ql
