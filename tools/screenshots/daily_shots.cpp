// Screenshots of the diary, the newspaper, the draws and the impressions page, at phone size and
// in a wide window.

#include <QLineEdit>
#include <QPushButton>

#include "tools/screenshots/screenshots.h"
#include "ui/daily/daily_widgets.h"
#include "ui/daily/diary_detail.h"
#include "ui/daily/gacha.h"
#include "ui/daily/newspaper_page.h"
#include "ui/memory/impressions_page.h"
#include "ui/shell/scene_manager.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// Photographs the daily pages and the impressions page, filled, empty, waiting, failed and wide. A
// scene writes its tables and settings first, then open() starts the app on them, sizes the window
// and returns the page in its own type, so the scene can call its methods. How far the clock is
// advanced afterwards decides which moment of a draw or a request is caught. The seeded data is
// tied to one fixed day, kept here as text and repeated elsewhere in other forms.
constexpr const char* kToday = "2026-03-15";

// The date at the start is typed out and does not follow kToday, so a change of day has to be made
// here as well.
const char* const kDiary =
    "2026-03-15，晴。云层薄得像刚烫平的床单，舷窗外一整天都亮堂堂的。\n\n"
    "早上校星图的时候，星野端着两杯蜂蜜茶晃进导航室，说是“顺路”。哪有人顺路顺到船尾来的？"
    "我嘴上说了句“职责所在，不用特地送”，茶还是一口不剩地喝完了。\n\n"
    "下午群里又在闹，绯砂说我画的航线像面条，莫洛还跟着讲了个冷笑话。我本来想好好反驳一番，"
    "结果星野在底下回了一句“我觉得很好看”，我就……不知道该说什么了。\n\n"
    "明天要穿过一片灰烬云，得早点睡。希望那家伙别又熬夜。——算了，我去把他的闹钟调早十分钟。";

const char* const kPaper =
    "【航线快讯】\n青鸾号今晨穿过北纬云带，气流平稳，预计傍晚抵达白塔补给站。领航室提醒各位船员：甲"
    "板栏杆新刷了漆，请勿倚靠。\n\n"
    "【空港集市】\n白塔空港本周开市，听说有从南方航线运来的柑橘和新茶。厨房的老唐已经列好了采购单，"
    "想要什么的赶紧去找他登记。\n\n"
    "【船员生活】\n温室的番茄迎来第二茬丰收，伊瑟拉欢迎大家去帮忙采摘，采满一篮可以换一碗番茄蛋汤。"
    "\n\n"
    "【风暴预报】\n气象组观测到东南方向有一团灰烬云正在聚集，未来两天不会影响航线，但夜间可能有短时"
    "颠簸，睡前请把杯子放进柜子里。\n\n"
    "【读者来信】\n“请问舰桥的猫到底归谁管？”——编辑部答：它归它自己管。";

// An app that already ran today, so nothing reaches the model unless a scenario asks.
void seed_day(UiHarness& h) {
    // Both notes carry today's date and all three periods are already marked, so the startup finds
    // nothing of the day left to do for them.
    h.seed_table("velin_state.json",
                 json{{"last_note_generated", {{"出门", kToday}, {"睡觉", kToday}}},
                      {"missed_periods", {{"morning", true}, {"noon", true}, {"evening", true}}}});
    // The same day appears in two forms: the number 20260315 and the text kToday. They must change
    // together. The newspaper has its own key, provider and address apart from the chat model's,
    // and both addresses are under .test, a domain reserved for testing.
    h.data.write("data/settings.json", json{{"api_key", "sk-ui-test"},
                                            {"model_provider", "自填"},
                                            {"custom_api_base", "https://model.test/v1"},
                                            {"newspaper_api_key", "sk-paper"},
                                            {"newspaper_provider", "自填"},
                                            {"newspaper_custom_api_base", "https://paper.test/v1"},
                                            {"last_daily_date", 20260315},
                                            {"last_daily_summary_date", kToday}}
                                           .dump());
    // last_login_date is today as well, so this start is not the first login of the day.
    h.seed_table("user.json", json{{"nickname", "星野"},
                                   {"gender", "男"},
                                   {"bio", ""},
                                   {"gacha_tickets", 42},
                                   {"last_login_date", kToday},
                                   {"avatar", "avatar_user_2.png"}});
}

// Starts the app, so seeding comes before it. The window gets its size before the page is pushed,
// so the page is built at that width. The name has to belong to the type asked for: if another
// kind of page is on top, the cast gives null, and scenes that go on to use the page check for it.
template <class Page>
Page* open(UiHarness& h, const char* name, int width = 430, int height = 900) {
    h.start();
    h.window->resize(width, height);
    h.window->scenes().show_main_home();
    h.window->scenes().push_scene(name);
    h.pump();
    return qobject_cast<Page*>(h.window->scenes().current_page());
}

// Stores one entry for operator 1 under today's date. Scenes that leave this call out open the
// diary with no entry seeded.
void seed_diary(UiHarness& h) {
    h.seed_table("diaries/operator_1.json",
                 json{{kToday, {{"content", kDiary}, {"generated_at", h.rt.now()}}}});
}

// Two issues, the newer first. The id is a time in seconds, so the second, 86400 less, lies
// exactly one day back, in step with its date of 2026-03-14.
void seed_papers(UiHarness& h) {
    json papers = json::array();
    papers.push_back({{"id", h.rt.now()},
                      {"date", kToday},
                      {"content", kPaper},
                      {"weather", "多云转晴，12～19℃，东南风三级"},
                      {"reporter", "林小满"},
                      {"editor", "沈听澜"},
                      {"read", false}});
    papers.push_back({{"id", h.rt.now() - 86400},
                      {"date", "2026-03-14"},
                      {"content", "【航线快讯】\n昨夜有流星雨。"},
                      {"weather", "小雨"},
                      {"reporter", "阿棠"},
                      {"editor", "温简"},
                      {"read", false}});
    h.seed_table("newspapers.json", json{{"newspapers", papers}});
}

// Only the group gets a row in the chat table, which holds its name, picture and members; the
// private chats have impressions alone. The keyword lists run from four entries down to none, so
// the page is shown with full, short and empty rows.
void seed_impressions(UiHarness& h) {
    h.seed_table("chats.json", json{{"chat_1",
                                     {{"type", "group"},
                                      {"name", "青鸾号精英组"},
                                      {"avatar", "group_avatar_1.png"},
                                      {"member_ids", {1, 2, 3, 4, 5}}}}});
    h.seed_table("user_impressions.json",
                 json{{"chat_1",
                       {{"impression", "大家觉得用户很热心"},
                        {"keywords", {"热心肠", "爱讲冷笑话", "夜猫子", "甜食党"}},
                        {"last_updated", "2026-03-15"}}},
                      {"private_1",
                       {{"impression", "用户总是很照顾人"},
                        {"keywords", {"温柔", "爱熬夜", "蜂蜜茶"}},
                        {"last_updated", "2026-03-15"}}},
                      {"private_2",
                       {{"impression", "用户会认真听冷笑话"},
                        {"keywords", {"捧场王"}},
                        {"last_updated", "2026-03-14"}}},
                      {"private_3",
                       {{"impression", "用户刚上船不久"},
                        {"keywords", json::array()},
                        {"last_updated", "2026-03-12"}}},
                      {"private_7",
                       {{"impression", "用户跟她抬杠从不认输"},
                        {"keywords", {"嘴硬", "好胜心强"}},
                        {"last_updated", "2026-03-13"}}}});
}

}  // namespace

// ------------------------------------------------------------------ diary

QL_SCREENSHOT("daily_diary_entry") {
    seed_day(h);
    seed_diary(h);
    open<ql::DiaryDetail>(h, "DiaryDetail");
}

QL_SCREENSHOT("daily_diary_today") {
    seed_day(h);
    open<ql::DiaryDetail>(h, "DiaryDetail");
}

QL_SCREENSHOT("daily_diary_drawer") {
    seed_day(h);
    auto* page = open<ql::DiaryDetail>(h, "DiaryDetail");
    if (!page) return;
    page->toggle_drawer();
    // Another operator is chosen first and the day is then moved two back, with the drawer still
    // open from the line above.
    page->select_operator(3);
    page->step_day(-2);
}

QL_SCREENSHOT("daily_diary_generating") {
    seed_day(h);
    auto* page = open<ql::DiaryDetail>(h, "DiaryDetail");
    // Asks for an entry and leaves the clock alone, so the picture is taken while the page waits.
    // daily_diary_failed starts the same way and lets the time run.
    if (page) page->generate();
}

QL_SCREENSHOT("daily_diary_failed") {
    seed_day(h);
    auto* page = open<ql::DiaryDetail>(h, "DiaryDetail");
    if (!page) return;
    page->generate();
    // Adds up to 23 on the clock, in steps of 1.0, which gives the request time to run to its end
    // without a reply having been set up.
    h.advance(3 + 6 + 12 + 2, 1.0);
}

QL_SCREENSHOT("daily_diary_wide") {
    seed_day(h);
    seed_diary(h);
    auto* page = open<ql::DiaryDetail>(h, "DiaryDetail", 1180, 760);
    // At 1180 wide the seeded entry and the open drawer are shown together.
    if (page) page->toggle_drawer();
}

// ------------------------------------------------------------------ newspaper

QL_SCREENSHOT("daily_newspaper_issue") {
    seed_day(h);
    seed_papers(h);
    open<ql::NewspaperPage>(h, "NewspaperPage");
}

QL_SCREENSHOT("daily_newspaper_empty") {
    seed_day(h);
    open<ql::NewspaperPage>(h, "NewspaperPage");
}

QL_SCREENSHOT("daily_newspaper_loading") {
    seed_day(h);
    seed_papers(h);
    auto* page = open<ql::NewspaperPage>(h, "NewspaperPage");
    // Past issues are seeded here, so the wait for a new one is shown on a page that already has
    // papers.
    if (page) page->generate();
}

QL_SCREENSHOT("daily_newspaper_failure") {
    seed_day(h);
    auto* page = open<ql::NewspaperPage>(h, "NewspaperPage");
    if (!page) return;
    // No papers are seeded, so the failure has no earlier issue to stand beside.
    page->generate();
    h.advance(3 + 6 + 12 + 2, 1.0);
}

QL_SCREENSHOT("daily_newspaper_wide") {
    seed_day(h);
    seed_papers(h);
    open<ql::NewspaperPage>(h, "NewspaperPage", 1180, 760);
}

// ------------------------------------------------------------------ draws

QL_SCREENSHOT("daily_gacha_start") {
    seed_day(h);
    open<ql::Gacha>(h, "Gacha");
}

QL_SCREENSHOT("daily_gacha_ten") {
    seed_day(h);
    auto* page = open<ql::Gacha>(h, "Gacha");
    if (!page) return;
    page->draw(10);
    // 2.0 in steps of 1/60 makes 120 small steps, so the animation is played through as frames and
    // not jumped over.
    h.advance(2.0, 1.0 / 60);
}

QL_SCREENSHOT("daily_gacha_turning") {
    seed_day(h);
    auto* page = open<ql::Gacha>(h, "Gacha");
    if (!page) return;
    page->draw(10);
    // The same draw as daily_gacha_ten, stopped after about 31 steps instead of 120, to catch the
    // cards while they are still turning.
    h.advance(0.52, 1.0 / 60);
}

QL_SCREENSHOT("daily_gacha_single") {
    seed_day(h);
    auto* page = open<ql::Gacha>(h, "Gacha");
    if (!page) return;
    page->draw(1);
    // One card needs less time than ten: 60 steps here.
    h.advance(1.0, 1.0 / 60);
}

QL_SCREENSHOT("daily_gacha_redeem") {
    seed_day(h);
    auto* page = open<ql::Gacha>(h, "Gacha");
    if (!page) return;
    page->open_redeem();
    // The dialog is opened before its edit is filled. The code is a made-up one, so the picture
    // shows the answer to a code that is not accepted.
    page->redeem_edit()->setText("NOSUCHCODE");
    // Looked up by object name; if the button were renamed, the dialog would be photographed
    // unpressed and no error raised.
    if (auto* confirm = page->redeem_dialog()->findChild<QPushButton*>("redeemConfirm")) {
        confirm->click();
    }
}

QL_SCREENSHOT("daily_gacha_wide") {
    seed_day(h);
    auto* page = open<ql::Gacha>(h, "Gacha", 1180, 760);
    if (!page) return;
    page->draw(10);
    h.advance(2.0, 1.0 / 60);
}

// ------------------------------------------------------------------ impressions

QL_SCREENSHOT("daily_impressions") {
    seed_day(h);
    seed_impressions(h);
    open<ql::ImpressionsPage>(h, "ImpressionsPage");
}

QL_SCREENSHOT("daily_impressions_empty") {
    seed_day(h);
    // No impressions are seeded, so the page is shown with none to list.
    open<ql::ImpressionsPage>(h, "ImpressionsPage");
}

QL_SCREENSHOT("daily_impressions_confirm") {
    seed_day(h);
    seed_impressions(h);
    auto* page = open<ql::ImpressionsPage>(h, "ImpressionsPage");
    // Only raises the question; it is left unanswered, so the seeded impressions are still behind
    // it.
    if (page) page->ask_clear_all();
}

QL_SCREENSHOT("daily_impressions_wide") {
    seed_day(h);
    seed_impressions(h);
    open<ql::ImpressionsPage>(h, "ImpressionsPage", 1180, 760);
}

// Without the newspaper's key: said at once, with the way to its tab.
QL_SCREENSHOT("daily_newspaper_no_key") {
    // Takes the place of seed_day, which would write a newspaper key. Only the chat key is set,
    // and the file is written before open() starts the app.
    h.data.write("data/settings.json", ql::json{{"api_key", "sk-chat"}}.dump());
    auto* page = open<ql::NewspaperPage>(h, "NewspaperPage");
    if (page) page->generate();
}
