/*
 * Plays through the diary, newspaper, draws and impressions screens in the running app, with
 * scripted model replies, scripted random numbers and a clock that moves when a test advances it.
 * A test seeds its tables, calls start(), opens a page by scene name and clicks; it then advances
 * the clock so that replies, retries and card turns can finish, and compares labels with stored
 * tables. Data needed at launch is seeded before start(), while later table edits go through the
 * app's database before the page opens. Requests to the model are counted in h.prompts, which is
 * how a test shows that a press sent nothing.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "memory/user_impressions_service.h"
#include "tests/support/isolates.h"
#include "tests/support/ui_harness.h"
#include "ui/chat/chat_overlays.h"
#include "ui/daily/daily_widgets.h"
#include "ui/daily/diary_detail.h"
#include "ui/daily/gacha.h"
#include "ui/daily/newspaper_page.h"
#include "ui/memory/impressions_page.h"
#include "ui/settings/model_setting.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/overlays.h"

namespace ql::test {
namespace {

constexpr const char* kToday = "2026-03-15";  // the harness starts at 12:00 UTC+8 on that day

// An app that already ran today (no daily task, no notes to write), with both models set up.
json settings() {
    // The same day as kToday in two notations, a number and a text; both have to follow if the
    // harness starts on another day.
    return {{"last_daily_date", 20260315},
            {"last_daily_summary_date", kToday},
            {"newspaper_api_key", "sk-paper"},
            {"newspaper_provider", "自填"},
            {"newspaper_custom_api_base", "https://paper.test/v1"}};
}

class DailyUiTest : public ::testing::Test {
protected:
    UiHarness h{settings()};
    // Holds pushes of the operator editor only; the other pages opened here are the real ones and
    // leave no entry.
    std::vector<std::pair<std::string, json>> pushed;

    // Called by each test rather than from SetUp, so that a test can first seed the tables the app
    // finds at launch.
    void start() {
        // Both notes carry today's date so that none is written at launch. A request for one would
        // upset the tests that count h.prompts or script a single reply.
        h.seed_table(
            "velin_state.json",
            json{{"last_note_generated", {{"出门", kToday}, {"睡觉", kToday}}},
                 {"missed_periods", {{"morning", true}, {"noon", true}, {"evening", true}}}});
        h.start();
        // The operator editor is another module's page; here it only records the push.
        scenes().register_page("OperatorEdit", [this](UiContext&, const json& data, QWidget* p) {
            pushed.emplace_back("OperatorEdit", data);
            return new QWidget(p);
        });
        scenes().show_main_home();
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    // Gives null when the page on top is of another class than Page. The pointer is good only
    // until that scene is popped.
    template <class Page>
    Page* open(const char* name) {
        scenes().push_scene(name);
        h.pump();
        return qobject_cast<Page*>(scenes().current_page());
    }
    // Sends a mouse press instead of calling click(), so it is delivered like a user's and a
    // disabled button ignores it. A null button ends only this helper, and the test goes on with
    // the failure recorded.
    void click(QPushButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        h.pump();
    }
    // Called before start(). The login date is today's, and the draws page is then expected to
    // show exactly the number of tickets given here.
    void set_user(std::int64_t tickets) {
        h.seed_table("user.json", json{{"nickname", "星野"},
                                       {"gender", "女"},
                                       {"bio", ""},
                                       {"gacha_tickets", tickets},
                                       {"last_login_date", kToday},
                                       {"avatar", "avatar_user.png"}});
    }
    json table(std::string_view name) { return h.ctx->database().load_table(name); }
};

TEST_F(DailyUiTest, TheHubAndTheContactsOpenTheRealScreens) {
    start();
    MainScreen& main = h.window->main_screen();
    // The tab index, the object name of the button on that tab, and the page it must open.
    const std::tuple<int, const char*, const char*> cases[] = {
        {2, "newspaperButton", "NewspaperPage"},
        {2, "diaryButton", "DiaryDetail"},
        {2, "impressionsButton", "ImpressionsPage"},
        {1, "gachaButton", "Gacha"},
    };
    for (const auto& [tab, button, page] : cases) {
        main.switch_tab(tab);
        h.pump();
        click(main.tab_page(tab)->findChild<QPushButton*>(button));
        EXPECT_EQ(scenes().current_path(), page);
        QWidget* shown = scenes().current_page();
        ASSERT_NE(shown, nullptr) << page;
        // The name in the table serves twice: as the scene path and, with ql:: in front, as the Qt
        // class name. The second check tells the real page from another widget registered under
        // the same path.
        EXPECT_STREQ(shown->metaObject()->className(), (std::string("ql::") + page).c_str());
        scenes().pop_scene();
        h.pump();
    }
}

// ------------------------------------------------------------------ diary

TEST_F(DailyUiTest, DiaryShowsTodayAndTheTwoDaysBeforeWithTheButtonForEachState) {
    // Only yesterday has an entry, which gives one day for each state of the button: today can
    // still be written, 14 March is written, and 13 March is empty but too late.
    h.seed_table("diaries/operator_1.json",
                 json{{"2026-03-14", {{"content", "昨天的日记"}, {"generated_at", h.rt.now()}}}});
    start();
    auto* page = open<DiaryDetail>("DiaryDetail");
    ASSERT_NE(page, nullptr);
    // Pushed without parameters, the page starts on operator 1.
    EXPECT_EQ(page->selected_operator(), 1);
    EXPECT_EQ(unisolated(page->name_label()->text()), "薇琳");
    EXPECT_EQ(page->shown_date(), kToday);
    EXPECT_FALSE(page->drawer()->isVisible());

    struct Step {
        // Days to move before the checks; 0 checks the page as it opened.
        int delta;
        const char* date;
        const char* content;
        const char* button;
        // enabled is for the generate button, prev and next are for the two day buttons.
        bool enabled, prev, next;
    };
    // A walk in which each row starts on the day the last one left: two steps back, a third that
    // goes nowhere, two forward to today, and one more that goes nowhere.
    const Step steps[] = {
        {0, kToday, "", "生成日记", true, true, false},
        {-1, "2026-03-14", "昨天的日记", "已生成", false, true, true},
        {-1, "2026-03-13", "", "无法生成", false, false, true},
        {-1, "2026-03-13", "", "无法生成", false, false, true},  // three days back is out of reach
        {1, "2026-03-14", "昨天的日记", "已生成", false, true, true},
        {1, kToday, "", "生成日记", true, true, false},
        {1, kToday, "", "生成日记", true, true, false},  // tomorrow is out of reach
    };
    for (const Step& s : steps) {
        // Back is a real click, so at the limit it is the disabled button that holds the date.
        // Forward calls step_day() directly, so there the page's own limit has to hold.
        if (s.delta < 0) click(page->prev_button());
        if (s.delta > 0) page->step_day(1);  // the button is disabled on today
        SCOPED_TRACE(s.date);
        EXPECT_EQ(page->shown_date(), s.date);
        EXPECT_EQ(page->date_label()->text(), s.date);
        EXPECT_EQ(unisolated(page->content_label()->text()), s.content);
        EXPECT_EQ(page->generate_button()->text(), s.button);
        EXPECT_EQ(page->generate_button()->isEnabled(), s.enabled);
        EXPECT_EQ(page->prev_button()->isEnabled(), s.prev);
        EXPECT_EQ(page->next_button()->isEnabled(), s.next);
    }
}

TEST_F(DailyUiTest, DiaryGenerateTwiceMakesOneEntryAndOnlyItsOwnNoticeRefreshes) {
    start();
    // A second request would use up the second reply, and both the shown text and the prompt count
    // would give it away.
    h.model_replies = {"今天和搭档一起校准了星图。", "不该有第二次请求"};
    auto* page = open<DiaryDetail>("DiaryDetail");
    click(page->generate_button());
    // The button is disabled by now, so this calls the page directly; generate() itself has to
    // refuse while an entry is on its way.
    page->generate();  // a second press that got through anyway
    EXPECT_EQ(page->content_label()->text(), "日记生成中…");
    EXPECT_EQ(page->generate_button()->text(), "生成中…");
    EXPECT_FALSE(page->generate_button()->isEnabled());

    // Another operator's or another day's entry changes nothing here.
    h.ctx->diary().diary_generated.emit(2, kToday, true, "莫洛的日记");
    // The right operator with the wrong day, reporting a failure: matching on the operator alone
    // would end the waiting state too early.
    h.ctx->diary().diary_generated.emit(1, "2026-03-14", false, "");
    EXPECT_EQ(page->content_label()->text(), "日记生成中…");

    h.advance(1);
    EXPECT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(unisolated(page->content_label()->text()), "今天和搭档一起校准了星图。");
    EXPECT_EQ(page->generate_button()->text(), "已生成");
    EXPECT_EQ(table("diaries/operator_1.json").size(), 1u);
    // Reopening reads the stored entry.
    scenes().pop_scene();
    // The old page went with the pop, so the pointer is set anew before it is used.
    page = open<DiaryDetail>("DiaryDetail");
    EXPECT_EQ(unisolated(page->content_label()->text()), "今天和搭档一起校准了星图。");
}

TEST_F(DailyUiTest, DiaryFailureSaysWhyAndOffersTheButtonAgain) {
    start();
    auto* page = open<DiaryDetail>("DiaryDetail");
    click(page->generate_button());
    // No reply is scripted, so all four attempts fail. The waits between them are 3, 6 and 12
    // seconds, and 2 more let the last answer come in: 23 seconds in all.
    h.advance(3 + 6 + 12 + 2);  // every attempt answered with an error
    EXPECT_EQ(h.prompts.size(), 4u);
    EXPECT_EQ(page->generate_button()->text(), "生成日记");
    EXPECT_TRUE(page->generate_button()->isEnabled());
    // The waiting text is cleared and no error is put in its place; the reason goes to the failure
    // label.
    EXPECT_EQ(page->content_label()->text(), "");
    ASSERT_TRUE(page->failure_label()->isVisible());
    EXPECT_TRUE(page->failure_label()->text().contains("模型没有回应"));
    EXPECT_FALSE(h.ctx->diary().has_diary(1, kToday));

    // Without a key the box says so and where; a new press fails at once, sending nothing, and
    // 去设置 opens the chat model's tab.
    h.ctx->settings().set_setting("api_key", "");
    // Leaving the day and coming back makes the page work out today's message again. It now names
    // the key, although nothing has been pressed since the key was emptied.
    page->step_day(-1);
    page->step_day(1);
    EXPECT_TRUE(page->failure_label()->text().contains("API 密钥"));
    EXPECT_TRUE(page->failure_label()->text().contains("设置 › 模型与语音 › 文字聊天"));
    // Already counts the four failed attempts, so the later comparison shows that this press added
    // none.
    const std::size_t sent = h.prompts.size();
    click(page->generate_button());
    EXPECT_TRUE(page->failure_label()->isVisible());
    EXPECT_EQ(page->generate_button()->text(), "生成日记");
    EXPECT_EQ(h.prompts.size(), sent);
    ASSERT_TRUE(page->settings_button()->isVisible());
    click(page->settings_button());
    auto* settings = qobject_cast<ModelSetting*>(h.window->scenes().current_page());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tabs()->currentIndex(), 0);
}

TEST_F(DailyUiTest, DiaryDrawerListsUnlockedOperatorsByNumberAndHighlightsTheChosenOne) {
    start();
    json ops = table(OPERATORS_FILE);
    ops["10"] = {{"id", 10}, {"name", "十号"}, {"avatar", "missing.png"}, {"is_unlocked", true}};
    ops["4"]["is_unlocked"] = false;
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    auto* page = open<DiaryDetail>("DiaryDetail");
    std::vector<std::int64_t> ids;
    for (auto* item : page->drawer_items()) ids.push_back(item->operator_id());
    // In order of number, with 10 last, unlike the contacts tab, where 10 follows 1. Operator 4 is
    // locked and left out.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7, 8, 10}));
    EXPECT_EQ(page->drawer_items().back()->shown_avatar(), "assets/avatars/avatar_default.png");

    click(page->drawer_toggle());
    EXPECT_TRUE(page->drawer()->isVisible());
    // The list begins 1, 2, 3, so index 2 is operator 3.
    click(page->drawer_items()[2]);
    EXPECT_EQ(page->selected_operator(), 3);
    EXPECT_EQ(unisolated(page->name_label()->text()), "伊瑟拉");
    EXPECT_TRUE(page->drawer()->isVisible());  // stays open for the next pick
    // Goes through every item, so a highlight left behind on operator 1 would be caught too.
    for (auto* item : page->drawer_items()) {
        EXPECT_EQ(item->is_selected(), item->operator_id() == 3) << item->operator_id();
    }
    click(page->drawer_toggle());
    EXPECT_FALSE(page->drawer()->isVisible());
}

// ------------------------------------------------------------------ newspaper

json issue(const char* date, const char* content) {
    // Issues built here share the id, the float 1.0, and differ only in date and content.
    return {{"id", 1.0},          {"date", date},     {"content", content}, {"weather", "小雨"},
            {"reporter", "阿棠"}, {"editor", "温简"}, {"read", false}};
}

// The JSON comes inside a code fence, and its \\n reaches the parser as an escape that decodes to
// a real line break. The page must show the decoded text without fence or JSON.
const std::string kPaperReply =
    "```json\n{\"newspaper_content\": \"【航线快讯】\\n云海平稳。\", \"weather\": "
    "\"晴，18℃\"}\n```";

TEST_F(DailyUiTest, NewspaperFromTheEmptyStateToAFreshIssue) {
    start();
    // Fixes the random choices made for the issue, so that the reporter and editor names below can
    // be known beforehand.
    h.rt.rng().push_ints({0, 0});
    auto* page = open<NewspaperPage>("NewspaperPage");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title_label()->text(), "暂无报纸");
    EXPECT_EQ(page->body_label()->text(), "点击“生成新报纸”按钮，薇琳会为你带来今日的塞伦日报。");
    EXPECT_EQ(page->weather_label()->text(), "");
    EXPECT_FALSE(page->prev_button()->isEnabled());
    EXPECT_FALSE(page->next_button()->isEnabled());
    EXPECT_FALSE(page->loading()->isVisible());
    // Both buttons are disabled, so the methods are called directly: with no issues there is
    // nowhere to step and the empty state has to stay.
    page->show_next();
    page->show_previous();
    EXPECT_EQ(page->title_label()->text(), "暂无报纸");

    h.model_replies = {kPaperReply};
    click(page->generate_button());
    // Checked before the clock moves, while the request is still open.
    EXPECT_TRUE(page->loading()->isVisible());
    EXPECT_EQ(page->generate_button()->text(), "报纸购买中...");
    EXPECT_FALSE(page->generate_button()->isEnabled());
    h.advance(1);
    EXPECT_FALSE(page->loading()->isVisible());
    EXPECT_EQ(page->generate_button()->text(), "生成新报纸");
    EXPECT_EQ(page->title_label()->text(), "塞伦日报 · 2026-03-15");
    EXPECT_EQ(unisolated(page->weather_label()->text()), "天气：晴，18℃");
    EXPECT_EQ(unisolated(page->reporter_label()->text()), "记者：麦穗");
    EXPECT_EQ(unisolated(page->editor_label()->text()), "主编：沈听澜");
    EXPECT_EQ(unisolated(page->body_label()->text()), "【航线快讯】\n云海平稳。");
    EXPECT_EQ(page->failure_box(), nullptr);
    EXPECT_NE(h.prompts.at(0).find("发行于青鸾号本舰的日报"), std::string::npos);
}

TEST_F(DailyUiTest, NewspaperStepsBetweenIssuesWithinTheList) {
    // Stored as 13, 15, 14 March but shown newest first, so the order on the page cannot be that
    // of the table. The contents 一, 二, 三 give each issue's expected place.
    h.seed_table(
        "newspapers.json",
        json{{"newspapers",
              {issue("2026-03-13", "三"), issue("2026-03-15", "一"), issue("2026-03-14", "二")}}});
    start();
    auto* page = open<NewspaperPage>("NewspaperPage");
    EXPECT_EQ(unisolated(page->body_label()->text()), "一");
    // Previous leads to newer issues and next to older ones, so on the newest issue only next is
    // open.
    EXPECT_FALSE(page->prev_button()->isEnabled());
    EXPECT_TRUE(page->next_button()->isEnabled());
    page->show_previous();  // already the newest
    EXPECT_EQ(unisolated(page->body_label()->text()), "一");
    click(page->next_button());
    EXPECT_EQ(unisolated(page->body_label()->text()), "二");
    EXPECT_TRUE(page->prev_button()->isEnabled());
    click(page->next_button());
    EXPECT_EQ(unisolated(page->body_label()->text()), "三");
    EXPECT_FALSE(page->next_button()->isEnabled());
    page->show_next();  // the oldest: nothing further
    EXPECT_EQ(unisolated(page->body_label()->text()), "三");
    EXPECT_EQ(page->issue_label()->text(), "第 3 期 · 共 3 期");
    click(page->prev_button());
    EXPECT_EQ(page->title_label()->text(), "塞伦日报 · 2026-03-14");
    EXPECT_EQ(unisolated(page->reporter_label()->text()), "记者：阿棠");
}

TEST_F(DailyUiTest, NewspaperFailureBoxSaysSoAndTriesAgain) {
    start();
    auto* page = open<NewspaperPage>("NewspaperPage");
    click(page->generate_button());  // no replies scripted: every attempt fails
    // The same retry waits as for a diary entry: 3, 6 and 12 seconds, then 2 for the last answer.
    h.advance(3 + 6 + 12 + 2);
    ASSERT_NE(page->failure_box(), nullptr);
    EXPECT_FALSE(page->loading()->isVisible());
    EXPECT_EQ(page->generate_button()->text(), "生成新报纸");
    auto* text = page->failure_box()->findChild<QLabel*>("newsFailureText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), NewspaperPage::FAILURE_TEXT);
    // A failed generation adds no issue, so the page is still in its empty state.
    EXPECT_EQ(page->title_label()->text(), "暂无报纸");

    click(page->failure_box()->findChild<QPushButton*>("failureOkButton"));
    EXPECT_EQ(page->failure_box(), nullptr);

    // Brings the box up a second time, since closing it with its OK button does not try again.
    page->generate();
    h.advance(3 + 6 + 12 + 2);
    ASSERT_NE(page->failure_box(), nullptr);
    // Scripted only after both failures, so the retry is the first attempt that can succeed.
    h.model_replies = {kPaperReply};
    click(page->failure_box()->findChild<QPushButton*>("retryButton"));
    // The box goes as soon as retry is pressed and does not wait for the reply.
    EXPECT_EQ(page->failure_box(), nullptr);
    EXPECT_TRUE(page->loading()->isVisible());
    h.advance(1);
    EXPECT_EQ(unisolated(page->body_label()->text()), "【航线快讯】\n云海平稳。");
}

TEST_F(DailyUiTest, NewspaperOpenedDuringAGenerationShowsItsIssueAndFreesTheButton) {
    start();
    h.model_replies = {kPaperReply};
    // Started by a screen that was closed right away.
    auto* first = open<NewspaperPage>("NewspaperPage");
    click(first->generate_button());
    // The generation carries on without the page that began it. first is not used after this, and
    // the next page has to find out when it opens that a paper is on its way.
    scenes().pop_scene();
    h.pump();
    auto* page = open<NewspaperPage>("NewspaperPage");
    EXPECT_EQ(page->generate_button()->text(), "报纸购买中...");
    EXPECT_FALSE(page->generate_button()->isEnabled());
    // The button is locked, but the loading sign stays off on a page that did not start the
    // generation itself.
    EXPECT_FALSE(page->loading()->isVisible());
    click(page->generate_button());  // not even sent
    h.advance(1);
    // One request in all, yet its issue reaches a page that never asked for it.
    EXPECT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(unisolated(page->body_label()->text()), "【航线快讯】\n云海平稳。");
    EXPECT_TRUE(page->generate_button()->isEnabled());
    EXPECT_EQ(page->generate_button()->text(), "生成新报纸");
    EXPECT_EQ(page->failure_box(), nullptr);
}

// ------------------------------------------------------------------ draws

TEST_F(DailyUiTest, GachaWithNineTicketsTheTenDrawDoesNothingAndTheSingleDrawWorks) {
    // One short of the ten tickets that a ten draw costs.
    set_user(9);
    start();
    auto* page = open<Gacha>("Gacha");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->tickets_label()->text(), "可用抽卡次数：9");
    click(page->ten_button());
    EXPECT_TRUE(page->cards().empty());
    EXPECT_EQ(h.ctx->gacha().total_draws(), 0);

    // The scripted number is a position among the unlocked operators counted from 0, so 2 gives
    // the third one, operator 3.
    h.rt.rng().push_ints({2});
    click(page->single_button());
    ASSERT_EQ(page->cards().size(), 1u);
    EXPECT_EQ(page->cards()[0]->operator_id(), 3);
    EXPECT_EQ(page->tickets_label()->text(), "可用抽卡次数：8");
    // The ticket is taken from the stored record as well as from the label.
    EXPECT_EQ(table(USER_FILE)["gacha_tickets"], 8);

    click(page->ten_button());  // still too few: the last result stays
    ASSERT_EQ(page->cards().size(), 1u);
    EXPECT_EQ(h.ctx->gacha().total_draws(), 1);
}

TEST_F(DailyUiTest, GachaCardsTurnOverOneAfterAnotherAndOpenTheOperatorEditor) {
    set_user(30);
    start();
    json ops = table(OPERATORS_FILE);
    // A ninth unlocked operator makes position 8 valid in the draw below; its image file does not
    // exist, which tests the fallback picture too.
    ops["9"] = {{"id", 9}, {"name", "九号"}, {"avatar", "missing.png"}, {"is_unlocked", true}};
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    auto* page = open<Gacha>("Gacha");
    // One position per card: 8 gives operator 9, 0 to 7 give operators 1 to 8, and the final 1
    // gives operator 2 again, so one draw may hold the same operator twice.
    h.rt.rng().push_ints({8, 0, 1, 2, 3, 4, 5, 6, 7, 1});
    click(page->ten_button());
    EXPECT_EQ(page->tickets_label()->text(), "可用抽卡次数：20");
    ASSERT_EQ(page->cards().size(), 10u);
    std::vector<std::int64_t> ids;
    for (auto* card : page->cards()) ids.push_back(card->operator_id());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 1, 2, 3, 4, 5, 6, 7, 8, 2}));
    EXPECT_EQ(page->cards()[0]->shown_avatar(), "assets/avatars/avatar_default.png");
    EXPECT_EQ(page->cards()[1]->shown_avatar(), "assets/avatars/avatar_1.png");
    // Each name under its picture, and as the card's accessible name.
    EXPECT_EQ(unisolated(page->cards()[0]->name()), "九号");
    EXPECT_EQ(unisolated(page->cards()[1]->name()),
              QString::fromStdString(js::get_string(ops["1"], "name")));
    EXPECT_EQ(page->cards()[1]->accessibleName(), unisolated(page->cards()[1]->name()));

    // Part way: the first cards are face up, the last still shows its back.
    h.advance(Gacha::TURN + 0.1, 1.0 / 60);
    // Card 0 has had its full TURN and 0.1 seconds more, in frames of 1/60 second. Card 9 is at
    // exactly 0, which shows that it starts later and does not merely turn more slowly.
    EXPECT_DOUBLE_EQ(page->cards()[0]->turn(), 1.0);
    EXPECT_DOUBLE_EQ(page->cards()[9]->turn(), 0.0);
    EXPECT_TRUE(page->animating());
    // Long enough for the remaining cards to start and finish; animating() has to drop to false
    // once they have.
    h.advance(1.5, 1.0 / 60);
    for (auto* card : page->cards()) EXPECT_DOUBLE_EQ(card->turn(), 1.0);
    EXPECT_FALSE(page->animating());

    // This card was drawn with position 2, so operator 3 is the id to expect in the push.
    click(page->cards()[3]);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second, json({{"operator_id", 3}}));
    EXPECT_EQ(scenes().current_path(), "OperatorEdit");
}

TEST_F(DailyUiTest, GachaCodeRedeemedTwiceGrantsOnceAndTheSecondTryStaysOpen) {
    set_user(0);
    start();
    auto* page = open<Gacha>("Gacha");
    click(page->redeem_button());
    ASSERT_NE(page->redeem_dialog(), nullptr);
    auto* confirm = page->redeem_dialog()->findChild<QPushButton*>("redeemConfirm");
    click(confirm);  // an empty field does nothing
    ASSERT_NE(page->redeem_dialog(), nullptr);
    EXPECT_FALSE(page->redeem_dialog()->findChild<QLabel*>("redeemError")->isVisible());
    // The spaces around the code must not count: it is accepted and the tickets go from 0 to 10.
    QTest::keyClicks(page->redeem_edit(), "  STARSAIL ");
    click(confirm);
    EXPECT_EQ(page->redeem_dialog(), nullptr);
    EXPECT_EQ(page->tickets_label()->text(), "可用抽卡次数：10");

    click(page->redeem_button());
    // Typed without the spaces this time, and still treated as the code already used.
    QTest::keyClicks(page->redeem_edit(), "STARSAIL");
    // Looked up again because this is a new dialog; confirm belonged to the one that has closed.
    click(page->redeem_dialog()->findChild<QPushButton*>("redeemConfirm"));
    ASSERT_NE(page->redeem_dialog(), nullptr);
    // A refused code stays in the field, so it can be corrected instead of typed again.
    EXPECT_EQ(page->redeem_edit()->text(), "STARSAIL");
    EXPECT_TRUE(page->redeem_dialog()->findChild<QLabel*>("redeemError")->isVisible());
    EXPECT_EQ(page->tickets_label()->text(), "可用抽卡次数：10");
    EXPECT_EQ(table(USER_FILE)["gacha_tickets"], 10);
    click(page->redeem_dialog()->findChild<QPushButton*>("redeemCancel"));
    EXPECT_EQ(page->redeem_dialog(), nullptr);
}

// ------------------------------------------------------------------ impressions

TEST_F(DailyUiTest, ImpressionsEmptyShowsOnlyTheEmptyLine) {
    start();
    auto* page = open<ImpressionsPage>("ImpressionsPage");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->cards().empty());
    EXPECT_TRUE(page->empty_label()->isVisible());
    EXPECT_EQ(page->empty_label()->text(), "暂无印象数据，多和干员们聊聊天吧~");
    // The wording and the count of the page's log entry are part of the check.
    EXPECT_TRUE(h.rt.logs().contains("刷新印象页面，共获取到 0 条记录"));
}

TEST_F(DailyUiTest, ImpressionCardsShowAvatarNameAndKeywordsWhenThereAreAny) {
    // private_2 and private_3 have no chat record here, and private_4 has one with an empty name.
    // In all three cases the card must take the operator's name.
    h.seed_table(
        "chats.json",
        json{{"chat_1",
              {{"type", "group"},
               {"name", "青鸾号精英组"},
               {"avatar", "group_avatar_2.png"},
               {"member_ids", {1, 2}}}},
             {"private_4", {{"type", "private"}, {"name", ""}, {"avatar", "missing.png"}}}});
    h.seed_table(std::string(IMPRESSIONS_FILE),
                 json{{"private_2",
                       {{"impression", "用户喜欢甜点"},
                        {"keywords", {"甜点", "星图"}},
                        {"last_updated", "2026-03-14"}}},
                      {"private_3", {{"impression", "用户很安静"}, {"keywords", json::array()}}},
                      {"private_4", {{"impression", "用户守时"}, {"keywords", {"守时"}}}},
                      {"chat_1", {{"impression", "大家觉得用户很热心"}, {"keywords", {"热心"}}}}});
    start();
    auto* page = open<ImpressionsPage>("ImpressionsPage");
    ASSERT_EQ(page->cards().size(), 4u);
    EXPECT_FALSE(page->empty_label()->isVisible());
    struct Row {
        const char* name;
        const char* avatar;
        const char* keywords;  // nullptr: no keyword line
    };
    // Cards follow the order of the keys, chat_1 before the private chats, so rows and cards match
    // by index. Keywords are joined with a comma and a space, and an empty list gives no line at
    // all. The fallback picture is default.png, not the avatar_default.png of the diary and draws
    // pages.
    const Row rows[] = {
        {"青鸾号精英组", "assets/avatars/group_avatar_2.png", "印象: 热心"},
        {"莫洛", "assets/avatars/avatar_2.png", "印象: 甜点, 星图"},
        {"伊瑟拉", "assets/avatars/avatar_3.png", nullptr},
        {"凯恩", "assets/avatars/default.png", "印象: 守时"},  // its own avatar file is missing
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const ImpressionCard* card = page->cards()[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(unisolated(card->name()), rows[i].name);
        EXPECT_EQ(card->shown_avatar(), rows[i].avatar);
        if (rows[i].keywords) {
            ASSERT_NE(card->keyword_line(), nullptr);
            EXPECT_EQ(unisolated(card->keyword_line()->text()), rows[i].keywords);
        } else {
            EXPECT_EQ(card->keyword_line(), nullptr);
        }
    }
    // What a card never shows: the impression text itself.
    for (auto* label : page->findChildren<QLabel*>()) {
        // Searches every label on the page, not only the name and keyword lines that the card
        // hands out.
        EXPECT_FALSE(label->text().contains("用户喜欢甜点"));
    }
}

TEST_F(DailyUiTest, ImpressionsClearAllAsksFirstAndCancelKeepsEverything) {
    h.seed_table(std::string(IMPRESSIONS_FILE),
                 json{{"private_2", {{"impression", "用户喜欢甜点"}, {"keywords", {"甜点"}}}}});
    start();
    auto* page = open<ImpressionsPage>("ImpressionsPage");
    click(page->clear_button());
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_EQ(page->confirmation()->message()->text(), ImpressionsPage::CONFIRM_TEXT);
    click(page->confirmation()->cancel_button());
    EXPECT_EQ(page->confirmation(), nullptr);
    // The page and the table are checked separately, since either could have been emptied without
    // the other.
    EXPECT_EQ(page->cards().size(), 1u);
    EXPECT_EQ(table(IMPRESSIONS_FILE).size(), 1u);

    click(page->clear_button());
    click(page->confirmation()->confirm_button());
    EXPECT_TRUE(page->cards().empty());
    EXPECT_TRUE(page->empty_label()->isVisible());
    // What remains is an empty object, which json does not count as equal to null.
    EXPECT_EQ(table(IMPRESSIONS_FILE), json::object());
}

TEST_F(DailyUiTest, ImpressionsRefreshWithoutAKeySaysSoAtOnceAndLeadsToTheKey) {
    start();
    h.ctx->settings().set_setting("api_key", "");
    auto* page = open<ImpressionsPage>("ImpressionsPage");
    click(page->refresh_button());
    // The button is disabled only while revisions run, so finding it enabled shows that none was
    // begun.
    EXPECT_TRUE(page->refresh_button()->isEnabled());  // nothing started
    auto* card = page->findChild<CardDialog*>("impressionsNoKey");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->message()->text().contains("设置 › 模型与语音"));
    // Button 1 is the one that leads to the model settings.
    click(card->button(1));
    EXPECT_NE(qobject_cast<ModelSetting*>(scenes().current_page()), nullptr);
    // Covers the whole test, launch included: no request has gone out at any point.
    EXPECT_TRUE(h.prompts.empty());
}

TEST_F(DailyUiTest, ImpressionsRefreshWaitsForTheRevisionsAndSurvivesAClosedPage) {
    // Twenty messages yesterday (UTC+8) in the private chat with 莫洛.
    std::vector<json> messages;
    // Even messages come from the user and odd ones from operator 2, ten of each.
    for (int i = 0; i < 20; ++i) {
        json m = i % 2 ? h.operator_message(2, "嗯") : h.user_message("今天吃什么");
        // The clock stands at 12:00, so 26 hours back is 10:00 yesterday. The messages follow a
        // minute apart and the last is at 10:19, so all twenty fall on yesterday's date.
        m["timestamp"] = h.rt.now() - 26 * 3600 + i * 60;
        messages.push_back(m);
    }
    h.seed_table("chats.json", json{{"private_2", {{"type", "private"}, {"member_ids", {2}}}}});
    h.seed_messages("private_2", messages);
    start();
    auto* page = open<ImpressionsPage>("ImpressionsPage");
    h.model_replies = {R"({"impression": "用户总在想吃什么", "keywords": ["美食"]})"};
    click(page->refresh_button());
    EXPECT_FALSE(page->refresh_button()->isEnabled());
    EXPECT_EQ(page->refresh_button()->text(), "生成中...");
    h.advance(2);
    EXPECT_TRUE(page->refresh_button()->isEnabled());
    EXPECT_EQ(page->refresh_button()->text(), "立即刷新");
    ASSERT_EQ(page->cards().size(), 1u);
    EXPECT_EQ(unisolated(page->cards()[0]->keyword_line()->text()), "印象: 美食");
    // The end is said, not only the button coming back.
    auto* done = page->findChild<QLabel*>("toast");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), "印象档案已更新");

    // Already revised today: nothing to wait for, the same card comes back.
    click(page->refresh_button());
    h.advance(1);
    EXPECT_EQ(page->refresh_button()->text(), "立即刷新");
    EXPECT_EQ(page->cards().size(), 1u);
    // Still the single request of the first press; the second press found nothing left to revise.
    EXPECT_EQ(h.prompts.size(), 1u);

    // Closed before the revision ends: the revision is still stored.
    h.ctx->impressions().clear_all_impressions();
    // Clearing the impressions also lets the chat be revised again today; without it the press
    // below would send nothing, as the second one did.
    page = open<ImpressionsPage>("ImpressionsPage");
    h.model_replies = {R"({"impression": "用户很会照顾人", "keywords": []})"};
    click(page->refresh_button());
    // Popped before the clock moves, so the reply comes in with the page gone. The result is
    // therefore read from the service.
    scenes().pop_scene();
    h.advance(2);
    EXPECT_EQ(h.ctx->impressions().get_impression("private_2"), "用户很会照顾人");
}

}  // namespace
}  // namespace ql::test
