#pragma once

// The user's stickers: the app's set in a grid, the ones used lately first. A choice is the same
// tag the characters' stickers are ("[emoji:<name>]"), so it is stored, shown and read by the
// model exactly as theirs are.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QPushButton;

namespace ql {

class Assets;
class InputBar;
class SettingService;

inline constexpr int RECENT_STICKERS_KEPT = 8;

// The names of assets/emojis/*.png, the recently used (settings "recent_stickers") first.
std::vector<std::string> sticker_names(const Assets& assets, const SettingService& settings);
// Puts a used sticker at the front of the recent list (at most RECENT_STICKERS_KEPT kept).
void note_sticker_used(SettingService& settings, const std::string& name);

class StickerPanel final : public QWidget {
    Q_OBJECT
public:
    // Without `fill` the buttons are made at the first refresh().
    StickerPanel(const Assets& assets, SettingService& settings, QWidget* parent = nullptr,
                 bool fill = true);
    // Reads the set and the recent order again (each time the panel opens).
    void refresh();
    [[nodiscard]] const std::vector<QPushButton*>& buttons() const { return buttons_; }

Q_SIGNALS:
    void sticker_chosen(const QString& tag);

private:
    const Assets& assets_;
    SettingService& settings_;
    QGridLayout* grid_;
    std::vector<QPushButton*> buttons_;
};

// A sticker button in the bar that opens the panel: below the bar in `layout`, or without a
// layout floating just above the bar over `page`. A chosen sticker's tag goes to `send` and
// the panel closes. Returns the panel.
StickerPanel* add_sticker_button(InputBar* bar, QBoxLayout* layout, QWidget* page,
                                 const Assets& assets, SettingService& settings,
                                 std::function<void(const std::string& tag)> send);

}  // namespace ql
