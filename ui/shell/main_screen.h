#pragma once

#include <QWidget>
#include <array>

#include "core/signal.h"
#include "ui/ui_context.h"

class QStackedWidget;
class QToolButton;

namespace ql {

class ChatPage;
class VelinHomePage;

// The main screen: four tab pages with a bottom navigation bar and, as its last child, the
// companion's home screen, which covers it while shown. The app comes up on the home screen.
class MainScreen final : public QWidget {
    Q_OBJECT
public:
    MainScreen(UiContext& ui, QWidget* parent);

    void switch_tab(int index);
    void update_button_styles(int selected);
    [[nodiscard]] int current_tab() const { return current_; }
    // The tab's page, made now when it was not shown before.
    QWidget* tab_page(int index);
    [[nodiscard]] ChatPage* chat_page() const { return chat_page_; }
    [[nodiscard]] VelinHomePage* velin_home() const { return home_; }
    [[nodiscard]] QToolButton* tab_button(int index) const {
        return buttons_[static_cast<std::size_t>(index)];
    }

    static constexpr const char* kTabNames[4] = {"消息", "通讯录", "功能", "设置"};

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void connect_back_button(QWidget* page);

    UiContext& ui_;
    QWidget* tabs_area_;
    QStackedWidget* stack_;
    QWidget* bottom_nav_;
    std::array<QToolButton*, 4> buttons_{};
    std::array<QWidget*, 4> pages_{};
    ChatPage* chat_page_ = nullptr;
    VelinHomePage* home_ = nullptr;
    int current_ = 0;
    Connections connections_;
};

}  // namespace ql
