// Controls that answer and forms that check what they save.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "tests/support/ui_harness.h"
#include "ui/feed/publish_dynamic.h"
#include "ui/settings/group_auto_setting.h"
#include "ui/settings/model_setting.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/operator_multi_select.h"

namespace ql::test {
namespace {

class ControlsTest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        h.start();
        h.pump();
    }
    // Opens a page by its scene name. The result is null when the page on top is not a Page, which
    // the tests check before using it.
    template <class Page>
    Page* push(const std::string& name, const json& data = json::object()) {
        h.window->scenes().push_scene(name, data);
        h.pump();
        return qobject_cast<Page*>(h.window->scenes().current_page());
    }
};

TEST_F(ControlsTest, AShortestIntervalAboveTheLongestIsRefusedWhereItIsTyped) {
    auto* page = push<GroupAutoSetting>("GroupAutoSetting");
    ASSERT_NE(page, nullptr);
    page->min_interval()->setText("20");
    page->max_interval()->setText("10");
    page->findChild<QPushButton*>("saveButton")->click();
    h.pump();
    EXPECT_EQ(h.window->scenes().current_page(), page);  // still open, nothing saved
    EXPECT_TRUE(page->interval_error()->isVisible());
    // 5 is also the fallback, so this holds whether the setting is stored as 5 or absent; a saved
    // 20 would fail it.
    EXPECT_EQ(h.ctx->settings().get_int("group_chat_min_interval", 5), 5);
    // Typing again takes the message away; equal bounds are fine.
    QTest::keyClicks(page->max_interval(), "0");  // "100"
    EXPECT_FALSE(page->interval_error()->isVisible());
    page->findChild<QPushButton*>("saveButton")->click();
    h.pump();
    // The fallback is 0 here, not 5 as above, so the check also fails when nothing was saved.
    EXPECT_EQ(h.ctx->settings().get_int("group_chat_min_interval", 0), 20);
    EXPECT_EQ(h.ctx->settings().get_int("group_chat_max_interval", 0), 100);
}

TEST_F(ControlsTest, TheSliderMovesToWhereItIsClicked) {
    auto* page = push<ModelSetting>("ModelSetting");
    ASSERT_NE(page, nullptr);
    QSlider* slider = page->temperature();
    slider->setValue(0);
    // The slider counts hundredths, so three quarters of 0 to 200 is 150; the margin of 8 below
    // allows for the handle's width and rounding to pixels.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 3 / 4, slider->height() / 2));
    h.pump();
    // About three quarters of 0.00–2.00, not one page step.
    EXPECT_NEAR(slider->value(), 150, 8);
    // Built from the value really reached, so it holds anywhere in the margin: 150 reads 1.50, 147
    // reads 1.47.
    EXPECT_EQ(page->temperature_label()->text(),
              QString::asprintf("%.2f", slider->value() / 100.0));
}

TEST_F(ControlsTest, PublishingKeepsTheTextAndTheKeysAcrossThePicker) {
    auto* page = push<PublishDynamic>("PublishDynamic");
    ASSERT_NE(page, nullptr);
    // Focus is there as soon as the page opens, without a click.
    EXPECT_EQ(QApplication::focusWidget(), page->editor());
    QTest::keyClicks(page->editor(), "stars tonight");
    page->at_button()->click();
    h.pump();
    OperatorMultiSelect* picker = page->picker();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->rows().at(1), Qt::LeftButton);
    picker->confirm_button()->click();
    h.pump();
    // Only the @ after the typed text is checked, not whose name follows it.
    EXPECT_TRUE(page->editor()->toPlainText().startsWith("stars tonight @"));
    EXPECT_EQ(QApplication::focusWidget(), page->editor());
    // Cancelling gives the keys back too.
    page->at_button()->click();
    h.pump();
    // Escape has to close the picker alone: the page and its editor are still used below.
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    h.pump();
    EXPECT_EQ(QApplication::focusWidget(), page->editor());
    // Typed into whichever widget has the focus, so the text shows that the keys do reach the
    // editor.
    QTest::keyClicks(QApplication::focusWidget(), "!");
    EXPECT_TRUE(page->editor()->toPlainText().endsWith("!"));
}

}  // namespace
}  // namespace ql::test
