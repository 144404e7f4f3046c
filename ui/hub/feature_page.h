#pragma once

#include <QPushButton>
#include <string>

#include "core/json.h"
#include "core/signal.h"
#include "ui/tab_page.h"

class QLabel;

namespace ql {

class Assets;
class AvatarView;
class ToggleSwitch;

// A pressable card or list entry of the hub pages: icon, title, optional subtitle.
class HubEntry : public QPushButton {
    Q_OBJECT
public:
    // Switch: a row whose end is an on/off switch (a press on the row flips it) instead of the
    // arrow to a page.
    enum class Style { Card, Row, Switch };
    HubEntry(const Assets& assets, Style style, const char* icon, const QString& title,
             const QString& subtitle, QWidget* parent);
    // The small red count at the corner (cards only): shown above 0, hidden and empty at 0.
    void set_badge(std::size_t count);
    QLabel* badge() const { return badge_; }
    ToggleSwitch* toggle() const { return toggle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_badge();
    QLabel* badge_ = nullptr;
    ToggleSwitch* toggle_ = nullptr;
};

// Tab 2: the daily features.
class FeaturePage : public TabPage {
    Q_OBJECT
public:
    FeaturePage(UiContext& ui, QWidget* parent);
    // The feed's unread reminders on its card.
    QLabel* reminder_badge() const;
    void update_badge();

private:
    HubEntry* feed_ = nullptr;
    Connections connections_;
};

// Tab 3: who the user is and the settings pages.
class SettingPage : public TabPage {
    Q_OBJECT
public:
    SettingPage(UiContext& ui, QWidget* parent);
    QLabel* profile_line() const { return profile_line_; }
    AvatarView* avatar() const { return avatar_; }
    // 调试日志: whether the log writes the lines that quote chats.
    ToggleSwitch* debug_log_switch() const { return debug_log_; }
    // Shown while the chat model has no key: what is missing, and a way to 模型设置.
    QWidget* key_notice() const { return key_notice_; }
    void refresh_profile();
    void refresh_key_notice();

protected:
    void on_visible() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(const std::string& page);
    template <class Args>
    requires requires { Args::kPage; }
    void open(const Args& args) {
        push_and_watch(ui_, this, args, [this] { refresh_profile(); });
    }
    void fit_profile_card();
    QPushButton* profile_card_ = nullptr;
    QLabel* profile_line_ = nullptr;
    QLabel* bio_ = nullptr;
    AvatarView* avatar_ = nullptr;
    ToggleSwitch* debug_log_ = nullptr;
    QWidget* key_notice_ = nullptr;
    Connections connections_;
};

}  // namespace ql
