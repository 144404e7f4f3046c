// 薇琳's home screen, her schedule and notes pages and her voice bubble, with real widgets on
// virtual time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "tests/support/isolates.h"
#include "tests/support/ui_harness.h"
#include "ui/settings/model_setting.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/notes_list_page.h"
#include "ui/velin/schedule_page.h"
#include "ui/velin/sprite_view.h"
#include "ui/velin/velin_home_page.h"
#include "ui/velin/velin_voice_message.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/overlays.h"

namespace ql::test {
namespace {

// Local times on 2026-03-15 (UTC+8) and the state her schedule gives them.
constexpr double kNoon = TestRuntime::kDefaultStart;  // 12:00, 在家
constexpr double kOut = kNoon - 1.5 * 3600;           // 10:30, 外出
constexpr double kNight = kNoon + 11.5 * 3600;        // 23:30, 睡觉
constexpr double kAfternoon = kNoon + 3 * 3600;       // 15:00, 外出

// The full set that lets her speech go out: switch, key, voice and automatic speaking. Tests copy
// it and blank or turn off single entries to see what each one is needed for.
const json kSpeech{{"tts_enabled", true},
                   {"tts_api_key", "tts-key"},
                   {"tts_voice_id", "voice-7"},
                   {"velin_auto_tts", true}};

// Fixture for her home screen. No harness exists until a test calls start(), because clock,
// settings and tables must be in place before the program comes up. The helpers below dereference
// h, so none of them may be used before that call.
class VelinTest : public ::testing::Test {
protected:
    std::unique_ptr<UiHarness> h;

    // notes_done: today's notes are already made, so no model request runs behind the test.
    void start(double at = kNoon, const json& settings = json::object(), bool notes_done = true,
               const json& notes = json::array()) {
        // The old harness goes before the next one is built; plain assignment would construct the
        // second while the first still lived. Tests that loop over cases call start() once for
        // each case.
        h.reset();
        h = std::make_unique<UiHarness>(settings, at);
        const bool done = notes_done;
        // Seeded after construction but before h->start(), so the program finds these tables when
        // it comes up. The affection of 37 is the base for the numbers asserted later: 38 after a
        // head touch, 34 after a double chest touch. The dates are the day of the time constants,
        // so the daily counter and the note marks count as today's.
        h->seed_table(
            "velin_state.json",
            json{{"current_state", "在家"},
                 {"today_works", json::array({"整理星图", "巡查甲板", "采购物资"})},
                 {"last_note_generated", {{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}},
                 {"affection", 37},
                 {"daily_affection_count", 3},
                 {"last_affection_date", "2026-03-15"},
                 {"missed_periods", {{"morning", done}, {"noon", done}, {"evening", done}}}});
        h->seed_table("notes.json", json{{"notes", notes}});
        h->start();
    }
    VelinHomePage& home() { return *h->window->main_screen().velin_home(); }
    template <class T = QPushButton>
    T* child(const char* name) {
        // Searches the whole tree below the home screen by object name and type. A missing widget
        // is recorded as a failure, yet null is still returned. Pages and dialogs are looked up
        // through their own page or the window instead.
        T* w = home().findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    SpriteView& sprite() { return *home().sprite(); }
    // Emits her line on the chat signal directly, so a reply can be tested without a model
    // request. Sender type "operator" and chat "private_1" are what make the home screen take it
    // as hers.
    void reply(const std::string& text, const std::string& emotion) {
        h->ctx->chat().message_received.emit("private_1",
                                             *Message::from_json(json{{"id", 50},
                                                                      {"sender_type", "operator"},
                                                                      {"sender_id", 1},
                                                                      {"content", text},
                                                                      {"timestamp", h->rt.now()},
                                                                      {"emotion", emotion}}));
        h->pump();
    }
    // Sends a real press and release to the widget's centre, then pumps so that queued work is
    // done before the caller checks. Tests that must reach a hidden button call
    // QPushButton::click() instead.
    void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton);
        h->pump();
    }
    QString bubble_text() { return child<QLabel>("bubbleText")->text(); }
    bool bubble_shown() { return child<QWidget>("replyBubble")->isVisible(); }
    // Collects the bodies of the speech calls recorded since the last start(), in recorded order,
    // so back() is the newest. Other traffic, such as model requests, is filtered out by the end
    // of the URL.
    std::vector<json> speech_requests() {
        std::vector<json> out;
        for (const auto& c : h->rt.net().calls()) {
            if (c.request.url.ends_with("/v1/t2a_v2")) out.push_back(json::parse(c.request.body));
        }
        return out;
    }
};

// Builds one stored note. Unread is the default, since unread notes are what the count on the
// notes button is made of.
json note(int id, const std::string& content, double timestamp, bool read = false) {
    return json{{"id", id},
                {"content", content},
                {"timestamp", timestamp},
                {"read", read},
                {"type", "出门"}};
}

// ------------------------------------------------------------------ touches

TEST_F(VelinTest, TwoChestTouchesWithinOneSecondMakeOneReaction) {
    // The two gaps lie on either side of the one-second window: 0.8 s still pairs the touches, 1.2
    // s does not.
    struct Case {
        double gap;
        bool reacts;
    };
    for (const Case c : {Case{0.8, true}, Case{1.2, false}}) {
        SCOPED_TRACE(c.gap);
        start();
        click(child("chestTouch"));
        h->advance(c.gap, 0.1);
        click(child("chestTouch"));
        // A reaction costs 3 affection, 37 - 3 = 34. Two touches too far apart cost nothing, so
        // the value stays at 37.
        EXPECT_EQ(h->ctx->velin().get_affection(), c.reacts ? 34 : 37);
        EXPECT_EQ(sprite().current(), c.reacts ? "chest" : "idle");
        EXPECT_EQ(sprite().one_shot_playing(), c.reacts);
        // The one-shot ends in her resting animation, and the count started afresh: one more
        // touch is only a first touch.
        h->advance(1.1);
        EXPECT_EQ(sprite().current(), "idle");
        EXPECT_FALSE(sprite().one_shot_playing());
        // In the 1.2 s case the second touch opened a window of its own, and the 1.1 s just passed
        // let it run out. So this touch is a first one in both cases and changes nothing.
        click(child("chestTouch"));
        EXPECT_EQ(h->ctx->velin().get_affection(), c.reacts ? 34 : 37);
    }
}

TEST_F(VelinTest, HeadTouchPetsHerAndRedrawsTheAffection) {
    start();
    // Read once before the touch and used for both label checks, which works because 37 and 38
    // share the same attitude text.
    const std::string attitude = h->ctx->velin().get_attitude_text();
    EXPECT_EQ(child<QLabel>("affectionLabel")->text(),
              QString::fromStdString(attitude + "：37/1000"));
    click(child("headTouch"));
    EXPECT_EQ(sprite().current(), "pet");
    EXPECT_EQ(child<QLabel>("affectionLabel")->text(),
              QString::fromStdString(attitude + "：38/1000"));
    // A one-shot of the same name already playing is left alone; unknown names are logged.
    h->advance(0.5);
    // Half a second into the animation a restart would show as the frame falling back to the
    // start. An unchanged index after the second press proves that the running one-shot was left
    // alone.
    const int frame = sprite().frame_index();
    click(child("headTouch"));
    EXPECT_EQ(sprite().frame_index(), frame);
    // An unknown name is refused with false and a log line, and the animation already playing
    // keeps its place, as the check of current() below shows.
    EXPECT_FALSE(sprite().play("dance"));
    EXPECT_TRUE(h->rt.logs().contains("动画不存在: dance"));
    EXPECT_EQ(sprite().current(), "pet");
}

TEST_F(VelinTest, WhileSheIsOutNothingOfHerHomeIsAvailable) {
    start(kOut);
    ASSERT_EQ(home().effective_state(), "外出");
    // The touch areas, the wake button and the input row are hidden together; the chat button
    // checked below stays, as it is the way the hint points to.
    for (const char* name : {"headTouch", "chestTouch", "wakeButton", "velinInputArea"}) {
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    }
    EXPECT_FALSE(sprite().isVisible());
    EXPECT_TRUE(child<QWidget>("outBackground")->isVisible());
    EXPECT_TRUE(child<QLabel>("outHint")->isVisible());
    EXPECT_EQ(child<QLabel>("outHint")->text(), "薇琳出门了，请通过手机聊天联系");
    EXPECT_TRUE(child("chatButton")->isVisible());
    // Even a press that reaches the hidden controls does nothing.
    child("chestTouch")->click();
    // QPushButton::click() fires on a hidden button as long as it is enabled, so the handlers have
    // to check her state themselves. Without that check two chest presses would take 3 affection
    // and the head press would add 1.
    child("chestTouch")->click();
    child("headTouch")->click();
    child("wakeButton")->click();
    EXPECT_EQ(h->ctx->velin().get_affection(), 37);
    // A line that arrives while she is out must neither show the bubble nor start its timer, which
    // could otherwise run on for a bubble nobody sees.
    reply("我在外面巡查呢", "高兴");
    EXPECT_FALSE(bubble_shown());
    EXPECT_FALSE(home().bubble_timer_running());
}

// ------------------------------------------------------------------ waking and sending

TEST_F(VelinTest, SendingWhileSheSleepsWakesHerFirstThenSends) {
    start(kNight);
    ASSERT_EQ(home().effective_state(), "睡觉");
    EXPECT_EQ(sprite().current(), "sleep");
    EXPECT_TRUE(child("wakeButton")->isVisible());
    EXPECT_FALSE(child("headTouch")->isVisible());
    std::vector<std::string> sent;
    // Her answer comes through the same signal, so only messages from the user are collected. The
    // later comparison with a one-element list also proves that the line went out just once.
    Connection c =
        h->ctx->chat().message_received.connect([&](const std::string&, const Message& m) {
            if (m.from_user()) sent.push_back(m.content);
        });
    h->model_replies = {R"({"dialogue":"唔……你回来啦","emotion":"中性"})"};
    auto* input = child<ChatInput>("velinInput");
    // The blanks around the text are there to be trimmed: what leaves is "晚上好" alone.
    input->setText("  晚上好  ");
    click(child("sendButton"));

    // The overlay fades in to opaque and back out before the line leaves.
    double peak = 0;
    bool sent_before_clear = false;
    // Forty steps of 0.02 s sample 0.8 s of the fade. The steps are small so that the fully opaque
    // moment is seen and so that a line sent while the overlay is still visible is caught in the
    // step where it happens.
    for (int i = 0; i < 40; ++i) {
        h->advance(0.02, 0.02);
        peak = std::max(peak, home().overlay_opacity());
        if (home().overlay_opacity() > 0 && !sent.empty()) sent_before_clear = true;
    }
    EXPECT_DOUBLE_EQ(peak, 1.0);
    EXPECT_DOUBLE_EQ(home().overlay_opacity(), 0.0);
    EXPECT_FALSE(sent_before_clear);
    // With this attribute Qt hands mouse events to the widgets beneath. An overlay that lies over
    // the screen without it would swallow the presses meant for her and the input.
    EXPECT_TRUE(
        child<QWidget>("transitionOverlay")->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(sent, std::vector<std::string>{"晚上好"});
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), input);

    // Now at home: touches work and her answer shows in the bubble.
    EXPECT_EQ(home().effective_state(), "在家");
    EXPECT_TRUE(child("headTouch")->isVisible());
    EXPECT_FALSE(child("wakeButton")->isVisible());
    // Gives the queued model reply time to be fetched and shown; the waking itself was over within
    // the 0.8 s above.
    h->advance(3);
    EXPECT_TRUE(bubble_shown());
    EXPECT_EQ(unisolated(bubble_text()), "唔……你回来啦");
}

TEST_F(VelinTest, ABlankLineWhileSheSleepsStillWakesHerAndSendsNothing) {
    start(kNight);
    std::size_t messages = 0;
    Connection c = h->ctx->chat().message_received.connect(
        [&](const std::string&, const Message&) { ++messages; });
    // Typed as key events rather than set as text, so the blanks take the way of real input.
    QTest::keyClicks(child<ChatInput>("velinInput"), "   ");
    click(child("sendButton"));
    h->advance(1.0, 0.05);
    // The send button wakes her whatever the input holds; only the sending depends on text being
    // left after trimming. So she is awake, but there is neither a message nor a prompt.
    EXPECT_TRUE(home().manually_woken());
    EXPECT_EQ(sprite().current(), "idle");
    EXPECT_EQ(messages, 0u);
    EXPECT_TRUE(h->prompts.empty());
}

TEST_F(VelinTest, GoingToTheTabsAndBackPutsHerToSleepAgain) {
    start(kNight);
    click(child("wakeButton"));
    h->advance(1.0, 0.05);
    ASSERT_EQ(home().effective_state(), "在家");
    click(child("chatButton"));
    EXPECT_FALSE(home().isVisible());
    // Being face to face follows the visibility of this screen: off as soon as the tabs cover it,
    // on again when it returns.
    EXPECT_FALSE(h->ctx->velin().is_face_to_face());
    MainScreen& main = h->window->main_screen();
    EXPECT_TRUE(main.tab_page(main.current_tab())->isVisible());
    // The way back is a button on the first tab, outside the home screen, so child() would not
    // find it.
    main.tab_page(0)->findChild<QPushButton*>("backVelinHomePage")->click();
    h->pump();
    EXPECT_TRUE(home().isVisible());
    EXPECT_TRUE(h->ctx->velin().is_face_to_face());
    EXPECT_EQ(home().effective_state(), "睡觉");
    EXPECT_EQ(sprite().current(), "sleep");
    EXPECT_TRUE(child("wakeButton")->isVisible());
    // However the tabs were reached, showing her again undoes the waking.
    click(child("wakeButton"));
    h->advance(1.0, 0.05);
    ASSERT_TRUE(home().manually_woken());
    // The second way round skips the buttons and switches the scenes directly. The waking must
    // therefore be undone by showing the home screen, not by the handler of the back button.
    h->window->scenes().show_main_home();
    h->window->scenes().show_velin_home();
    h->pump();
    EXPECT_FALSE(home().manually_woken());
    EXPECT_EQ(sprite().current(), "sleep");
}

// ------------------------------------------------------------------ replies

TEST_F(VelinTest, RepliesAnimateByTheirLabelAndAreSpokenWithTheMappedEmotion) {
    // Automatic speech starts off while key and voice are present, so the press on the switch is
    // the one thing that makes the requests below possible.
    json settings = kSpeech;
    settings["velin_auto_tts"] = false;
    start(kNoon, settings);
    // The speech switch turns the setting (and its icon) on.
    click(child("speechSwitch"));
    EXPECT_TRUE(h->ctx->settings().get_bool("velin_auto_tts", false));
    EXPECT_TRUE(child("speechSwitch")->property("speechOn").toBool());

    struct Case {
        const char* label;
        const char* animation;  // "" = none: she stays in "idle"
        const char* speech;
    };
    // Animation and speech are mapped separately: "愤怒" and "厌恶" share the animation "disgusted"
    // but speak as "angry" and "disgusted". "生动" changes only the voice, and "得意" gets the same
    // treatment as "中性".
    const Case cases[] = {
        {"中性", "", "calm"},
        {"生动", "", "fluent"},
        {"高兴", "happy", "happy"},
        {"悲伤", "sad", "sad"},
        {"惊讶", "surprised", "surprised"},
        {"愤怒", "disgusted", "angry"},
        {"厌恶", "disgusted", "disgusted"},
        {"得意", "", "calm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label is part of the line, so each text is different and the newest request can't be
        // mistaken for one left from the case before.
        const std::string line = std::string("这一句是") + c.label;
        reply(line, c.label);
        EXPECT_TRUE(bubble_shown());
        EXPECT_EQ(unisolated(bubble_text().toStdString()), line);
        // An empty animation string stands for none, so the first character decides both what is
        // expected here and whether a one-shot should be playing.
        EXPECT_EQ(sprite().current(), *c.animation ? c.animation : "idle");
        EXPECT_EQ(sprite().one_shot_playing(), *c.animation != '\0');
        h->advance(2.5);  // the one-shot ends and the speech request is answered
        const auto requests = speech_requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back()["text"], line);
        EXPECT_EQ(requests.back()["voice_setting"]["emotion"], c.speech);
    }
    // Exactly one request for each of the eight replies: none was spoken twice, and turning the
    // switch on spoke nothing by itself.
    EXPECT_EQ(speech_requests().size(), std::size(cases));
    // The user's own lines and other chats leave the bubble alone.
    h->ctx->chat().message_received.emit("private_1",
                                         *Message::from_json(h->user_message("我说的话")));
    h->ctx->chat().message_received.emit("private_2",
                                         *Message::from_json(h->operator_message(2, "别人的话")));
    // Still the last line of the table, though a message of the user in her chat and an operator's
    // message in another chat came after it.
    EXPECT_EQ(unisolated(bubble_text()), "这一句是得意");
}

TEST_F(VelinTest, TheBubbleLastsTwentySecondsAndOnlyWhileSheIsAtHome) {
    start();
    reply("等你好久啦", "中性");
    // Stops half a second short of the twenty, so a bubble that ends too early fails here.
    h->advance(19.5);
    EXPECT_TRUE(bubble_shown());
    // A newer reply restarts the time.
    reply("快坐下吧", "中性");
    h->advance(19.5);
    // This is 39 s after the first reply. Without a restart the bubble would have gone at 20 s;
    // the last 1.0 s below then brings the second reply to 20.5 s.
    EXPECT_TRUE(bubble_shown());
    h->advance(1.0);
    EXPECT_FALSE(bubble_shown());
    EXPECT_FALSE(home().bubble_timer_running());

    // A state change away from home takes it down and stops its time.
    reply("我去巡查啦", "中性");
    // The clock has not reached an hour when she is out, so the change is posed. The state is set
    // before the signal is emitted, so that a listener asking for it finds the new one.
    h->ctx->velin().pose_state("外出");
    h->ctx->velin().state_changed.emit("外出");
    h->pump();
    EXPECT_FALSE(bubble_shown());
    EXPECT_FALSE(home().bubble_timer_running());
    EXPECT_TRUE(child<QWidget>("outBackground")->isVisible());
}

TEST_F(VelinTest, TheScriptIgnoresPressesWhilePlayingAndCanBePlayedAgainAfterTheSixthLine) {
    start();
    click(child("scriptButton"));
    EXPECT_TRUE(home().script_playing());
    EXPECT_TRUE(bubble_text().contains("布丁"));
    EXPECT_EQ(sprite().current(), "surprised");
    // Kept to compare with the replay at the end, which has to begin at line one again.
    const QString first = bubble_text();
    h->advance(1.0);
    click(child("scriptButton"));  // ignored: a restart would hold line one until 3.0 s
    // Now 2.0 s after the first press, when line two is due. Had the second press restarted the
    // script at 1.0 s, line one would still be showing.
    h->advance(1.0);
    EXPECT_EQ(unisolated(bubble_text()), "勺子还插在盒子里！作案工具都不知道藏一下吗？！");
    EXPECT_EQ(sprite().current(), "disgusted");
    // Lines three to six follow after 3.0, 4.0, 4.5 and 7.0 s.
    h->advance(3.0 + 4.0 + 4.5 + 6.9);
    // Line six is due at 2.0 + 3.0 + 4.0 + 4.5 + 7.0 = 20.5 s. The clock stands at 20.4 s here and
    // at 20.6 s after the next step, so the two checks bracket the moment the script ends.
    EXPECT_TRUE(home().script_playing());
    h->advance(0.2);
    EXPECT_FALSE(home().script_playing());
    // The script counts as finished as soon as the sixth line appears; the line itself stays in
    // the bubble.
    EXPECT_TRUE(unisolated(bubble_text()).startsWith("今晚的星图你自己校"));
    // Never stored nor sent.
    EXPECT_TRUE(h->prompts.empty());
    click(child("scriptButton"));
    EXPECT_TRUE(home().script_playing());
    EXPECT_EQ(bubble_text(), first);
}

// ------------------------------------------------------------------ pages and notes

TEST_F(VelinTest, SchedulePageShowsHerDayAndTheButtonRestsHalfASecond) {
    start();
    click(child("scheduleButton"));
    // The button is disabled on the press and comes back by timer, so quick repeated presses can't
    // push the page several times.
    EXPECT_FALSE(child("scheduleButton")->isEnabled());
    auto* page = qobject_cast<SchedulePage*>(h->window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->text_area()->toPlainText().toStdString(), h->ctx->velin().get_schedule_text());
    EXPECT_TRUE(page->text_area()->toPlainText().contains("10:00 - 11:00  工作：整理星图"));
    // The area is as high as her day: all of it in view, and no empty half page below.
    h->pump();
    // A scroll maximum of 0 means that nothing lies outside the view. The pump before it matters,
    // since the height is known only after the layout has run.
    EXPECT_EQ(page->text_area()->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(page->text_area()->height(), page->height() * 2 / 3);
    // 0.4 s is still within the half second and 0.6 s is past it. The rest runs on while the
    // schedule page covers the home screen.
    h->advance(0.4, 0.1);
    EXPECT_FALSE(child("scheduleButton")->isEnabled());
    h->advance(0.2, 0.1);
    EXPECT_TRUE(child("scheduleButton")->isEnabled());
    page->findChild<QPushButton*>("backButton")->click();
    h->pump();
    // Pages lie on a stack above the home screen, so size 0 means that back returned to her and
    // left nothing in between.
    EXPECT_EQ(h->window->scenes().stack_size(), 0u);
    EXPECT_TRUE(home().isVisible());
}

// The limit is 15 code points: sixteen characters are cut and get "...", exactly fifteen stay
// whole. The emoji counts as one although it takes four bytes in UTF-8 and two units in UTF-16, so
// "abc~😀" uses five places and leaves ten for the rest.
TEST(NoteTexts, PreviewCountsCodePointsAndTimeIsInUtcPlus8) {
    EXPECT_EQ(note_preview("一二三四五六七八九十一二三四五六"),
              "一二三四五六七八九十一二三四五...");
    EXPECT_EQ(note_preview("一二三四五六七八九十一二三四五"), "一二三四五六七八九十一二三四五");
    EXPECT_EQ(note_preview("abc~😀一二三四五六七八九十一"), "abc~😀一二三四五六七八九十...");
    EXPECT_EQ(note_preview(""), "");
    EXPECT_EQ(note_time_text(1772814600.0), "03-07 00:30");  // 2026-03-06 16:30 UTC
    // 1772845500 is 01:05 UTC on the 7th, so 09:05 at UTC+8; the half second is dropped.
    EXPECT_EQ(note_time_text(1772845500.5), "03-07 09:05");
}

TEST_F(VelinTest, OpeningANoteShowsItMarksItReadAndLowersTheCountAtOnce) {
    const double now = kNoon;
    // The notes are stored in the order 1, 2, 3 but are two hours, one minute and one day old.
    // Newest first is therefore 2, 1, 3, which a list in stored order would not give. Two of them
    // are unread, hence the (2) on the button.
    start(kNoon, json::object(), true,
          json::array({note(1, "早餐在桌上，记得吃哦~", now - 7200),
                       note(2, "一二三四五六七八九十一二三四五六", now - 60),
                       note(3, "晚安", now - 86400, true)}));
    EXPECT_EQ(child("notesButton")->text(), "留言纸条 (2)");
    click(child("notesButton"));
    EXPECT_FALSE(child("notesButton")->isEnabled());
    auto* page = qobject_cast<NotesListPage*>(h->window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    h->pump();
    auto rows = page->findChildren<NoteItem*>();
    ASSERT_EQ(rows.size(), 3);
    // findChildren() follows the object tree, not the screen, so the rows are sorted by their y
    // position. That position is valid only after the pump above has laid out the page.
    std::sort(rows.begin(), rows.end(), [](NoteItem* a, NoteItem* b) { return a->y() < b->y(); });
    EXPECT_EQ(rows[0]->note_id(), 2);  // newest first
    EXPECT_EQ(rows[2]->note_id(), 3);
    EXPECT_EQ(unisolated(rows[0]->findChild<QLabel*>("notePreview")->text()),
              "一二三四五六七八九十一二三四五...");
    EXPECT_TRUE(rows[0]->findChild<QLabel*>("noteUnread")->isVisible());
    EXPECT_FALSE(rows[2]->findChild<QLabel*>("noteUnread")->isVisible());

    click(rows[0]);
    ASSERT_NE(page->dialog(), nullptr);
    EXPECT_TRUE(page->dialog()->isVisible());
    // The dialog shows the full sixteen characters, while the row showed fifteen and dots.
    EXPECT_EQ(unisolated(page->dialog()->text_area()->toPlainText()),
              "一二三四五六七八九十一二三四五六");
    EXPECT_EQ(child("notesButton")->text(), "留言纸条 (1)");
    // The list was rebuilt with the note read.
    rows = page->findChildren<NoteItem*>();
    // The rows were fetched again because the rebuild makes new widgets; the pointers collected
    // before the click must not be used any more.
    ASSERT_EQ(rows.size(), 3);
    for (NoteItem* r : rows) {
        if (r->note_id() == 2) {
            EXPECT_FALSE(r->unread());
        }
    }
    // Closing destroys the dialog; back pops the page.
    QPointer<NoteDialog> dialog = page->dialog();
    dialog->close_button()->click();
    h->pump();
    // A QPointer turns null only when its object is destroyed, so this tells a deleted dialog from
    // one that is merely hidden.
    EXPECT_TRUE(dialog.isNull());
    page->findChild<QPushButton*>("backButton")->click();
    h->pump();
    EXPECT_EQ(h->window->scenes().stack_size(), 0u);
}

// At most min(w - 100, 800) by min(h - 200, 1000), centred; a short note gets a short panel.
TEST_F(VelinTest, TheNoteDialogFitsItsTextWithinTheWindowsLimits) {
    std::string long_text;
    // 120 lines are more than the tallest allowed panel can show, so these cases run into the
    // height limit and have to scroll.
    for (int i = 0; i < 120; ++i) long_text += "第" + std::to_string(i) + "行\n";
    struct Case {
        QSize window;
        std::string text;
        QRect dialog;  // height 0: shorter than the limit, sized to its text
    };
    // For 1080 x 1920 the width is min(980, 800) = 800 and x = (1080 - 800) / 2 = 140; the height
    // is min(1720, 1000) = 1000 and y = 460. For 600 x 800 the limits are 500 and 600, which gives
    // x = 50 and y = 100.
    for (const Case& c : {Case{{1080, 1920}, long_text, {140, 460, 800, 1000}},
                          Case{{600, 800}, long_text, {50, 100, 500, 600}},
                          Case{{1080, 1920}, "纸条", {140, 0, 800, 0}},
                          Case{{600, 800}, "纸条", {50, 0, 500, 0}}}) {
        SCOPED_TRACE(std::to_string(c.window.width()) + " " + std::to_string(c.text.size()));
        start(kNoon, json::object(), true, json::array({note(1, c.text, kNoon - 60)}));
        h->window->resize(c.window);
        h->pump();
        h->window->scenes().push_scene("NotesListPage");
        auto* page = qobject_cast<NotesListPage*>(h->window->scenes().current_page());
        ASSERT_NE(page, nullptr);
        h->pump();
        // Not shown before it has its content.
        NoteDialog probe(page);
        // The probe lives on the stack with the page as its parent, so it has to be destroyed
        // before the page. It is, as the harness is replaced only in the next round of the loop.
        EXPECT_FALSE(probe.isVisible());
        click(page->findChild<NoteItem*>());
        ASSERT_NE(page->dialog(), nullptr);
        // Mapped to window coordinates, because the limits and the centring are measured against
        // the window and not against the dialog's parent.
        const QRect r(page->dialog()->mapTo(h->window.get(), QPoint(0, 0)), page->dialog()->size());
        if (c.dialog.height() > 0) {
            EXPECT_EQ(r, c.dialog);
            EXPECT_GT(page->dialog()->text_area()->verticalScrollBar()->maximum(), 0);
            continue;
        }
        // For a short note only x and width are fixed by the window. The height depends on the
        // font, so it gets an upper bound, and y is derived from whatever height came out.
        EXPECT_EQ(r.x(), c.dialog.x());
        EXPECT_EQ(r.width(), c.dialog.width());
        EXPECT_LT(r.height(), 320);
        EXPECT_EQ(r.y(), (c.window.height() - r.height()) / 2);
        // The whole text shows without scrolling.
        EXPECT_EQ(page->dialog()->text_area()->verticalScrollBar()->maximum(), 0);
    }
}

TEST_F(VelinTest, EscapeClosesTheNoteDialogBeforeTheNotesPage) {
    start(kNoon, json::object(), true, json::array({note(1, "纸条", kNoon - 60)}));
    h->window->scenes().push_scene("NotesListPage");
    auto* page = qobject_cast<NotesListPage*>(h->window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    h->pump();
    click(page->findChild<NoteItem*>());
    QPointer<NoteDialog> dialog = page->dialog();
    ASSERT_FALSE(dialog.isNull());
    // Both presses go to the window, and each one takes away a single layer: first the dialog,
    // with the notes page still current, then the page itself.
    QTest::keyClick(h->window.get(), Qt::Key_Escape);
    h->pump();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h->window->scenes().current_page(), page);
    QTest::keyClick(h->window.get(), Qt::Key_Escape);
    h->pump();
    EXPECT_EQ(h->window->scenes().stack_size(), 0u);
}

TEST_F(VelinTest, MissedPeriodNotesMadeAtStartShowOnTheNotesButton) {
    // At 15:00 the morning and the noon are over and the evening is still to come, so two of the
    // three open periods are due. The wait below is on the button's text instead of a fixed time,
    // since the requests have to fail first.
    start(kAfternoon, json::object(), false);
    auto* notes = child("notesButton");
    // The model is unreachable: the fallbacks of the morning and the noon are saved.
    EXPECT_TRUE(h->rt.run_until([&] { return notes->text() == "留言纸条 (2)"; }));
}

// ------------------------------------------------------------------ her bubble tells

TEST_F(VelinTest, TheLittleTheatreWhileSheIsOutSaysWhy) {
    start(kOut);
    // The script button still takes presses while she is out, so the press has to be answered: a
    // toast names the reason instead of nothing happening.
    click(child("scriptButton"));
    h->pump();
    auto* toast = home().findChild<QLabel*>("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->text().contains("出门")) << toast->text().toStdString();
}

TEST_F(VelinTest, WithoutAKeyHerBubbleSaysSoAndLeadsToTheChatModelTab) {
    start(kNoon, json{{"api_key", ""}});
    auto* input = child<ChatInput>("velinInput");
    // A start without a key welcomes the user with the way to the set-up; later keeps her.
    auto* welcome = h->window->findChild<CardDialog*>("welcomeCard");
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(welcome->isVisible());
    welcome->button(0)->click();
    h->pump();
    // Closing the card has to give the keyboard back to the input, or the user would type into
    // nothing.
    EXPECT_EQ(QApplication::focusWidget(), input);
    input->setText("你好");
    click(child("sendButton"));
    h->advance(1);
    EXPECT_EQ(h->ctx->database().load_messages("private_1").size(), 1u);  // her line is kept
    ASSERT_EQ(home().bubble_mode(), VelinHomePage::BubbleMode::Notice);
    EXPECT_TRUE(bubble_shown());
    EXPECT_TRUE(bubble_text().contains("API 密钥"));
    h->advance(VelinHomePage::kBubbleSeconds + 5);
    EXPECT_TRUE(bubble_shown());  // a notice waits for the user
    // Other prompts may have been recorded, so the list is searched for the user's line rather
    // than required to be empty.
    for (const std::string& p : h->prompts) EXPECT_EQ(p.find("你好"), std::string::npos);

    QPushButton* settings = home().bubble()->action(0);
    ASSERT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->text(), "去设置");
    click(settings);
    // The first button of the notice opens the settings page, and tab 0 is the one where the
    // missing key belongs.
    auto* page = qobject_cast<ModelSetting*>(h->window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    // Back on her screen, the input has the keys again.
    h->window->scenes().pop_scene();
    h->pump();
    EXPECT_EQ(QApplication::focusWidget(), input);
}

TEST_F(VelinTest, DotsWhileHerReplyIsOnItsWayAndAFailureOffersRetry) {
    start();
    h->model_replies = {"", "", "", ""};  // every attempt answered with 500
    child<ChatInput>("velinInput")->setText("在吗");
    click(child("sendButton"));
    // Half a second in, the attempts are not used up yet, so the bubble must still show the dots
    // and no failure.
    h->advance(0.5);
    EXPECT_EQ(home().bubble_mode(), VelinHomePage::BubbleMode::Waiting);
    EXPECT_TRUE(bubble_shown());
    EXPECT_TRUE(home().bubble()->dots()->isVisible());
    // Waits for the change of mode, with a limit of 60, because the notice comes only after the
    // attempts have failed one after another.
    EXPECT_TRUE(h->rt.run_until(
        [&] { return home().bubble_mode() == VelinHomePage::BubbleMode::Notice; }, 60));
    h->pump();
    EXPECT_TRUE(bubble_text().contains("500"));
    QPushButton* retry = home().bubble()->action(0);
    ASSERT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), "重试");
    // The user's line is stored once, and the failure has added no message of its own.
    EXPECT_EQ(h->ctx->database().load_messages("private_1").size(), 1u);

    // Queued before the press, since the retry starts its request at once. Nothing is typed again:
    // the retry works from the line that is already stored.
    h->model_replies = {R"({"dialogue":"刚才信号不好，现在听到啦","emotion":"中性"})"};
    click(retry);
    EXPECT_EQ(home().bubble_mode(), VelinHomePage::BubbleMode::Waiting);
    h->advance(3);
    EXPECT_EQ(home().bubble_mode(), VelinHomePage::BubbleMode::Reply);
    EXPECT_EQ(unisolated(bubble_text()), "刚才信号不好，现在听到啦");
}

TEST_F(VelinTest, TheSpeakerShowsTheRealSettingAndSaysWhenNoVoiceKeyIsSet) {
    struct Case {
        json settings;
        bool blocked;
    };
    // Differs from the other case only in the missing key, so whatever the speaker does
    // differently comes from that.
    json no_key = kSpeech;
    no_key["tts_api_key"] = "";
    no_key["velin_auto_tts"] = false;
    json off = kSpeech;
    off["velin_auto_tts"] = false;
    for (const Case& c : {Case{off, false}, Case{no_key, true}}) {
        SCOPED_TRACE(c.blocked);
        start(kNoon, c.settings);
        QPushButton* speaker = child("speechSwitch");
        EXPECT_FALSE(speaker->property("speechOn").toBool());
        click(speaker);
        // The setting is turned on even without a key. The speaker's look is kept apart from it:
        // "speechOn" needs setting and key, while "speechBlocked" says that the user wants speech
        // but it can't work.
        EXPECT_TRUE(h->ctx->settings().get_bool("velin_auto_tts", false));
        EXPECT_EQ(speaker->property("speechOn").toBool(), !c.blocked);
        EXPECT_EQ(speaker->property("speechBlocked").toBool(), c.blocked);
        EXPECT_EQ(home().bubble_mode() == VelinHomePage::BubbleMode::Notice, c.blocked);
        if (c.blocked) {
            EXPECT_TRUE(bubble_text().contains("语音 API 密钥"));
            // Set elsewhere, the key turns the speaker on without a press.
            h->ctx->settings().set_setting("tts_api_key", "tts-key");
            // The speaker has to follow changes of the settings and not only its own presses; the
            // wish was saved above, so the key is all that was missing.
            h->pump();
            EXPECT_TRUE(speaker->property("speechOn").toBool());
        }
    }
}

TEST_F(VelinTest, TheRoomAndSheScaleTogetherAtEveryWindowSize) {
    start();
    h->window->resize(430, 900);
    h->pump();
    // The phone-sized window is the measure: her share of its height is compared with her share at
    // each of the other sizes.
    const QRect phone_face = home().sprite()->geometry();
    const double phone_ratio = double(phone_face.height()) / 900;
    // A wide, a tall and a square window, so that neither width nor height alone can decide the
    // scale.
    for (const QSize size : {QSize(1200, 700), QSize(1080, 1920), QSize(800, 800)}) {
        SCOPED_TRACE(size.width());
        h->window->resize(size);
        h->pump();
        // Two allowances apply below. The lowest third of her rectangle may reach past the edge of
        // the screen, and her share of the height may fall to 80 percent of that on the phone.
        const QRect she = home().sprite()->geometry();
        // She is whole, in the window, and as tall a part of it as on the phone or taller.
        EXPECT_TRUE(home().rect().contains(she.adjusted(0, 0, 0, -she.height() / 3)));
        EXPECT_GE(double(she.height()) / size.height(), phone_ratio * 0.8);
        // The controls grow with the window.
        EXPECT_GE(home().ui_scale(), 1.0);
        // Her bubble keeps clear of her face.
        reply("窗口变了，我也还在这里。", "中性");
        const QRect bubble = home().bubble()->geometry();
        EXPECT_TRUE(home().rect().contains(bubble));
        EXPECT_FALSE(bubble.intersects(home().face_rect()))
            << bubble.y() << " " << home().face_rect().y();
    }
    // A reply longer than the room above her scrolls inside the bubble.
    h->window->resize(430, 900);
    h->pump();
    QString long_reply;
    // Thirty times ten characters make a reply of 300, far more than fits above her face on the
    // small window.
    for (int i = 0; i < 30; ++i) long_reply += "今天的星图校对完了，";
    reply(long_reply.toStdString(), "中性");
    const QRect bubble = home().bubble()->geometry();
    EXPECT_FALSE(bubble.intersects(home().face_rect()));
    // The bubble may grow upwards only as far as the top of the window; what doesn't fit is
    // reached by scrolling, which the nonzero maximum below proves.
    EXPECT_GE(bubble.top(), 0);
    auto* scroll = home().bubble()->findChild<QScrollArea*>("bubbleScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// ------------------------------------------------------------------ lifetime

TEST_F(VelinTest, TheScreenGoneLeavesNoTimerActingAndFaceToFaceOff) {
    // The script, the bubble and the chest window each have time running when the window is
    // destroyed.
    start();
    click(child("scriptButton"));
    reply("你好呀", "高兴");
    click(child("chestTouch"));
    // Only the window goes; the context and the virtual clock live on, so a timer that still held
    // a widget could fire into freed memory.
    h->window.reset();
    // Objects passed to deleteLater() are freed only when this event is delivered. No event loop
    // runs here, so it is sent by hand before the clock moves.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(h->ctx->velin().is_face_to_face());
    // 30 s is longer than the bubble's 20 s and the script's 20.5 s, so whatever was left running
    // would have fired by now. Coming through without a crash is the result.
    h->rt.advance(30);  // the script's lines, the bubble, the chest window, the frame steps
    SUCCEED();
}

// ------------------------------------------------------------------ voice bubble

class VoiceBubbleTest : public VelinTest {
protected:
    // Owned by the derived fixture, so it is destroyed before the harness in the base class, whose
    // ui() it was built with. start() has to come before make() for the same reason.
    std::unique_ptr<VelinVoiceMessage> row;
    void make(const std::string& voice, double timestamp = 1773590700.0) {
        // Built without a parent, so the unique_ptr is the only owner. Calling make() again
        // replaces the row.
        row = std::make_unique<VelinVoiceMessage>(h->window->ui(), nullptr);
        row->setup("assets/avatars/avatar_1.png", "薇琳", timestamp, voice);
        row->resize(400, 160);
        row->show();
        h->pump();
    }
    QPushButton* button(const char* name) { return row->findChild<QPushButton*>(name); }
    QLabel* label(const char* name) { return row->findChild<QLabel*>(name); }
};

TEST_F(VoiceBubbleTest, TimeIsUtcPlus8AndAnEmptyVoiceDoesNothing) {
    start(kNoon, kSpeech);
    // Eight hours on, 16:05 UTC crosses midnight and becomes 00:05, while 03:59 UTC becomes 11:59
    // on the same day.
    for (const auto& [ts, text] : {std::pair{1773590700.0, "00:05"},     // 16:05 UTC
                                   std::pair{1773547140.0, "11:59"}}) {  // 03:59 UTC
        make("", ts);
        EXPECT_EQ(label("bubbleTime")->text(), text);
    }
    EXPECT_EQ(unisolated(label("senderName")->text()), "薇琳");
    click(button("PlayButton"));
    click(button("TranscribeButton"));
    h->advance(1);
    EXPECT_TRUE(speech_requests().empty());
    EXPECT_FALSE(label("voiceText")->isVisible());
    // With no text there is nothing to reveal, so the press must not use up the control; it is
    // disabled only once a text has been shown.
    EXPECT_TRUE(button("TranscribeButton")->isEnabled());
}

TEST_F(VoiceBubbleTest, TranscribingRevealsTheTextAndDisablesTheControlForGood) {
    start(kNoon, kSpeech);
    make("第一句");
    // The second setup() must replace the text and must not connect the buttons again, or one
    // press would send two requests.
    row->setup("assets/avatars/avatar_1.png", "薇琳", 1773590700.0, "博士，晚安。");
    // Set up twice, one press still speaks once.
    click(button("PlayButton"));
    h->advance(1);
    ASSERT_EQ(speech_requests().size(), 1u);
    EXPECT_EQ(speech_requests()[0]["text"], "博士，晚安。");
    // The row gets no emotion label, so the request falls back to "calm".
    EXPECT_EQ(speech_requests()[0]["voice_setting"]["emotion"], "calm");
    click(button("TranscribeButton"));
    EXPECT_TRUE(label("voiceText")->isVisible());
    EXPECT_EQ(unisolated(label("voiceText")->text()), "博士，晚安。");
    EXPECT_FALSE(button("TranscribeButton")->isEnabled());
    // A press on a disabled button does nothing, so the text stays open and can't be toggled away.
    click(button("TranscribeButton"));
    EXPECT_TRUE(label("voiceText")->isVisible());
    // Plain text keeps Qt from reading markup in a spoken line; tags would show as they were
    // written.
    EXPECT_EQ(label("voiceText")->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace ql::test
