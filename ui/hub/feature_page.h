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

// A pressable card or list entry of the hub pages: icon, title, optional subtitle.
class HubEntry : public QPushButton {
    Q_OBJECT
public:
    enum class Style { Card, Row };
    HubEntry(const Assets& assets, Style style, const char* icon, const QString& title,
             const QString& subtitle, QWidget* parent);
    // The small red count at the corner (cards only): shown above 0, hidden and empty at 0.
    void set_badge(std::size_t count);
    QLabel* badge() const { return badge_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_badge();
    QLabel* badge_ = nullptr;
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
    void refresh_profile();

protected:
    void on_visible() override;

private:
    void open(const std::string& page, const json& data);
    QLabel* profile_line_ = nullptr;
    QLabel* bio_ = nullptr;
    AvatarView* avatar_ = nullptr;
};

}  // namespace ql
