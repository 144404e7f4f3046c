#include "ui/widgets/sticker_panel.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include "tests/support/ui_harness.h"

namespace ql::test {
namespace {

TEST(StickerPanel, OffersTheAppsStickersRecentFirstAndGivesTheirTag) {
    UiHarness h;
    h.start();
    StickerPanel panel(h.ctx->assets(), h.ctx->settings());
    panel.show();
    h.pump();
    ASSERT_EQ(panel.buttons().size(), 5u);  // the app's set
    for (QPushButton* b : panel.buttons()) EXPECT_FALSE(b->accessibleName().isEmpty());

    QSignalSpy chosen(&panel, &StickerPanel::sticker_chosen);
    QPushButton* last = panel.buttons().back();
    const QString name = last->toolTip();
    last->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "[emoji:" + name + "]");

    panel.refresh();
    h.pump();
    EXPECT_EQ(panel.buttons().front()->toolTip(), name);  // used last, shown first
    EXPECT_EQ(h.ctx->settings().get_setting("recent_stickers"), json::array({name.toStdString()}));
    // A stored name that is no sticker of the set (an edited file) is left out.
    h.ctx->settings().set_setting("recent_stickers", json::array({"../../etc/passwd", 3}));
    EXPECT_EQ(sticker_names(h.ctx->assets(), h.ctx->settings()).size(), 5u);
}

}  // namespace
}  // namespace ql::test
