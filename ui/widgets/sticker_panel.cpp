/*
 * Builds a grid of sticker buttons ordered by recent use, and the toggle button that opens it from
 * an input bar. The order comes from merging the png files on disk with a list kept in the
 * settings. A click first updates that list and then emits the sticker's tag; the toggle's handler
 * closes the panel and hands the tag on. The new order shows at the next refresh.
 */
#include "ui/widgets/sticker_panel.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "core/assets.h"
#include "store/setting_service.h"
#include "ui/widgets/common.h"
#include "ui/widgets/input_bar.h"

namespace ql {

namespace {

constexpr int kColumns = 4;
constexpr int kIcon = 56;

}  // namespace

// Recent names come first in their stored order, then the rest sorted by name. With files a, b, c
// and a recent list of c, x, c the result is c, a, b.
std::vector<std::string> sticker_names(const Assets& assets, const SettingService& settings) {
    std::vector<std::string> all;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(assets.file("assets/emojis"), ec)) {
        if (entry.path().extension() == ".png") all.push_back(entry.path().stem().string());
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> out;
    const json recent = settings.get(kRecentStickers, json::array());
    if (recent.is_array()) {
        for (const auto& r : recent) {
            if (!r.is_string()) continue;
            const std::string name = r.get<std::string>();
            // A recent name counts only if its file still exists and it was not taken already, so
            // stale or repeated entries make no button.
            if (std::find(all.begin(), all.end(), name) != all.end() &&
                std::find(out.begin(), out.end(), name) == out.end()) {
                out.push_back(name);
            }
        }
    }
    for (const auto& name : all) {
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

void note_sticker_used(SettingService& settings, const std::string& name) {
    json recent = json::array({name});
    const json before = settings.get(kRecentStickers, json::array());
    if (before.is_array()) {
        for (const auto& r : before) {
            // The new name already fills one place, so at most seven older ones follow it. Leaving
            // out its earlier entry moves a reused sticker to the front: a, b becomes b, a when b
            // is used.
            if (recent.size() >= static_cast<std::size_t>(RECENT_STICKERS_KEPT)) break;
            if (r.is_string() && r.get<std::string>() != name) recent.push_back(r);
        }
    }
    settings.set(kRecentStickers, recent);
}

// Both services are held by reference and must outlive the panel.
StickerPanel::StickerPanel(const Assets& assets, SettingService& settings, QWidget* parent,
                           bool fill)
    : QWidget(parent), assets_(assets), settings_(settings), grid_(new QGridLayout(this)) {
    setObjectName("stickerPanel");
    setAttribute(Qt::WA_StyledBackground, true);
    setAccessibleName("表情包");
    grid_->setContentsMargins(12, 10, 12, 10);
    grid_->setSpacing(10);
    if (fill) refresh();
}

void StickerPanel::refresh() {
    for (QPushButton* b : buttons_) {
        grid_->removeWidget(b);
        // Deletion waits for the event loop, so a button is not destroyed inside its own click
        // handler; leaving the grid at once frees its cell for the new ones.
        b->deleteLater();
    }
    buttons_.clear();
    int i = 0;
    for (const std::string& name : sticker_names(assets_, settings_)) {
        auto* b = new QPushButton(this);
        b->setObjectName("stickerButton");
        b->setIcon(
            QIcon(QString::fromStdString(assets_.file("assets/emojis/" + name + ".png").string())));
        b->setIconSize(QSize(kIcon, kIcon));
        b->setFixedSize(kIcon + 16, kIcon + 16);
        b->setToolTip(qs(name));
        b->setAccessibleName("表情：" + qs(name));
        b->setCursor(Qt::PointingHandCursor);
        // The name is captured by value because the loop's reference ends with the temporary list.
        connect(b, &QPushButton::clicked, this, [this, name] {
            note_sticker_used(settings_, name);
            Q_EMIT sticker_chosen(qs("[emoji:" + name + "]"));
        });
        // Cells fill row by row: with four columns, sticker 5 lands in row 1, column 1.
        grid_->addWidget(b, i / kColumns, i % kColumns);
        buttons_.push_back(b);
        ++i;
    }
}

StickerPanel* add_sticker_button(InputBar* bar, QBoxLayout* layout, QWidget* page,
                                 const Assets& assets, SettingService& settings,
                                 std::function<void(const std::string& tag)> send) {
    QPushButton* button = bar->add_tool_button(assets, "sticker", "stickerToggle", "表情包");
    button->setCheckable(true);
    // Filled when it opens: a screen with the button opens without making the stickers' buttons.
    auto* panel = new StickerPanel(assets, settings, layout ? layout->parentWidget() : page, false);
    panel->hide();
    if (layout) layout->insertWidget(layout->indexOf(bar) + 1, panel);
    QObject::connect(button, &QPushButton::toggled, panel, [panel, bar, page, layout](bool open) {
        if (open) panel->refresh();  // the recent ones first, as they are now
        if (open && !layout) {
            // The place is worked out at each opening, so it follows the page's current size. A
            // page 320 wide gives a panel of 296, one 1000 wide gives 360.
            const int w = std::min(page->width() - 24, 360);
            panel->setFixedWidth(w);
            panel->adjustSize();
            const QPoint top = bar->mapTo(page, QPoint(0, 0));
            // The inner max keeps the upper bound from falling below 12, which std::clamp requires
            // on a narrow page.
            panel->move(std::clamp(top.x(), 12, std::max(12, page->width() - 12 - w)),
                        std::max(0, top.y() - panel->height() - 8));
            panel->raise();
        }
        panel->setVisible(open);
    });
    QObject::connect(panel, &StickerPanel::sticker_chosen, panel,
                     [button, send = std::move(send)](const QString& tag) {
                         // Unchecking fires toggled(false), which hides the panel before the tag
                         // is sent.
                         button->setChecked(false);
                         if (send) send(tag.toStdString());
                     });
    return panel;
}

}  // namespace ql
