// The operator editor, the group editor and the automatic chat page with real widgets on
// virtual time, writing through the services into a temporary data directory.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include "chat/chat_service.h"
#include "tests/support/isolates.h"
#include "tests/support/ui_harness.h"
#include "ui/chat/chat_common.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_page.h"
#include "ui/editors/group_edit.h"
#include "ui/editors/operator_edit.h"
#include "ui/settings/group_auto_setting.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/operator_multi_select.h"
#include "ui/widgets/overlays.h"

namespace ql::test {
namespace {

using Ids = std::vector<std::int64_t>;

// Builds a complete group record, so a test names just the fields it cares about. A key in `extra`
// replaces the default or is added: {"unread", 4} replaces the 0, while {"is_pinned", true}
// becomes a new key. The default members are 1, 2 and 3, with nobody muted.
json group_record(const std::string& id, json extra = json::object()) {
    json c{{"id", id},
           {"type", "group"},
           {"name", "星港夜谈"},
           {"member_ids", json::array({1, 2, 3})},
           {"last_message_time", 0},
           {"mode", "online"},
           {"avatar", "group_avatar_2.png"},
           {"unread", 0},
           {"next_auto_time", 0.0},
           {"group_rules", ""},
           {"hidden", false},
           {"muted_members", json::array()}};
    // The replacement is per top-level key and not a merge: a `member_ids` given in `extra` takes
    // the place of the whole default array.
    for (const auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// Tests that need particular chats call `h.seed_table` before `start()`. Changes made while the
// program runs go through `h.ctx->database()` instead, which is how a test plays the part of
// another writer while an editor is open.
class EditorsTest : public ::testing::Test {
protected:
    UiHarness h;

    // `h.start()` has to come first, because `scenes()` and `main()` both reach through
    // `h.window`. The tests count the scene stack from this home screen, so a size of 0 later
    // means that every pushed page has closed.
    void start() {
        h.start();
        scenes().show_main_home();
        main().switch_tab(0);
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    MainScreen& main() { return h.window->main_screen(); }
    // The cast gives nullptr when the page now on top is not a `Page`, for instance because the
    // scene did not open. The pump comes before the lookup so that pending work of the push is
    // done first.
    template <class Page>
    Page* push(const std::string& name, const json& data = json::object()) {
        scenes().push_scene(name, data);
        h.pump();
        return qobject_cast<Page*>(scenes().current_page());
    }
    // Reads the table anew at each call and hands back a separate value: editing the result
    // changes nothing until it is passed to `save_table`.
    json table(std::string_view name) { return h.ctx->database().load_table(name); }
    // The group made last: group ids count up, and sort before the private chats' ids.
    json last_group() {
        // Stays null when there is no group. Each match overwrites the one before, so the last key
        // in order wins: "chat_1" comes before a longer id that starts with the same characters.
        json last;
        const json chats = table(CHATS_FILE);
        for (const auto& [id, chat] : chats.items())
            if (id.starts_with("chat_")) last = chat;
        return last;
    }
    // The key goes to the window rather than to the page, so the test takes the same way back as a
    // user and depends on the window's own handling of Escape.
    void escape() {
        QTest::keyClick(h.window.get(), Qt::Key_Escape);
        h.pump();
    }
    // The message box the page shows, closed with its OK button; "" when there is none.
    QString take_message(QWidget* page) {
        // The card is found by its object name, and a card that exists but is hidden counts as no
        // message. The text is copied before the click, since the card may be gone once the events
        // have been handled.
        auto* card = page->findChild<CardDialog*>("editorMessage");
        if (!card || !card->isVisible()) return {};
        const QString text = card->message()->text();
        card->button(0)->click();
        h.pump();
        return text;
    }
    // Opens the page's picker, ticks exactly `ids` and confirms.
    void pick(OperatorMultiSelect* picker, const Ids& ids, const std::function<void()>& open) {
        // The `picker` argument is evaluated before `open` runs, so the page must already own its
        // picker and show that same one when opened.
        open();
        h.pump();
        for (OperatorSelectItem* row : picker->rows()) {
            // The wanted state is compared with the row's own, because a picker can open with rows
            // already ticked and a click toggles. With 1, 2, 3 ticked and 1, 2, 3, 8 wanted, just
            // row 8 is clicked. An id without a row is passed over silently.
            const bool want = std::find(ids.begin(), ids.end(), row->operator_id()) != ids.end();
            if (row->isChecked() != want) QTest::mouseClick(row, Qt::LeftButton);
        }
        picker->confirm_button()->click();
        h.pump();
    }
    // The operators that have a visible row, in row order. This can be shorter than `members()`,
    // which also keeps ids that have no operator record.
    static Ids row_ids(const GroupEdit* page) {
        Ids ids;
        for (const GroupMemberRow* r : page->member_rows()) ids.push_back(r->operator_id());
        return ids;
    }
    // Gives nullptr for an id without a row. The callers use the result directly, so they may ask
    // just for members that are shown.
    static GroupMemberRow* member_row(const GroupEdit* page, std::int64_t id) {
        for (GroupMemberRow* r : page->member_rows()) {
            if (r->operator_id() == id) return r;
        }
        return nullptr;
    }
};

// ------------------------------------------------------------------ operator editor

TEST_F(EditorsTest, OperatorEditorOpensByNumberTextOrPrivateChatIdAndShowsDefaults) {
    start();
    json ops = table(OPERATORS_FILE);
    ops["9"] = json{{"id", 9}, {"name", "新来的"}, {"is_unlocked", true}};
    h.ctx->database().save_table(OPERATORS_FILE, ops);

    // The same operator is asked for as a whole number, a floating-point number, text and a
    // private chat's id. Each form has to lead to record "3", and the page is closed before the
    // next one is pushed.
    for (const json& id : {json(3), json(3.0), json("3"), json("private_3")}) {
        auto* page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", id}});
        ASSERT_NE(page, nullptr) << id;
        EXPECT_TRUE(page->found()) << id;
        EXPECT_EQ(page->name_label()->text(), "伊瑟拉") << id;
        EXPECT_EQ(page->activity_slider()->value(), 35) << id;
        EXPECT_EQ(page->activity_label()->text(), "35%");
        EXPECT_EQ(ss(page->private_prompt()->toPlainText()), ops["3"]["private_prompt"]);
        EXPECT_EQ(ss(page->group_prompt()->toPlainText()), ops["3"]["group_prompt"]);
        escape();
    }
    // A record with none of the four keys: activity 0.5, automatic posting shown on.
    auto* page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", 9}});
    // The default rate of 0.5 appears as 50 because the slider counts in whole percent.
    EXPECT_EQ(page->activity_slider()->value(), 50);
    EXPECT_TRUE(page->auto_dynamic_switch()->isChecked());
    EXPECT_TRUE(page->private_prompt()->toPlainText().isEmpty());
    EXPECT_TRUE(page->group_prompt()->toPlainText().isEmpty());
}

// The save has to merge into the record as stored at that moment, not write back a copy taken when
// the page opened. The test proves it by changing other keys of the same record between opening
// and saving.
TEST_F(EditorsTest, OperatorSaveWritesTheFourKeysIntoTheRecordAsItIsNow) {
    start();
    auto* page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", "private_2"}});
    ASSERT_NE(page, nullptr);
    page->activity_slider()->setValue(80);
    page->auto_dynamic_switch()->setChecked(false);
    page->group_prompt()->setPlainText("群里话少了些。");
    // Paste replaces the prompt's text; an empty clipboard leaves it.
    QApplication::clipboard()->setText("粘贴来的私聊人设");
    page->findChild<QPushButton*>("pastePrivateButton")->click();
    EXPECT_EQ(page->private_prompt()->toPlainText(), "粘贴来的私聊人设");
    // With nothing on the clipboard the paste button must leave the text alone. Replacing it with
    // the empty clipboard text would wipe the prompt set above.
    QApplication::clipboard()->clear();
    page->findChild<QPushButton*>("pasteGroupButton")->click();
    EXPECT_EQ(page->group_prompt()->toPlainText(), "群里话少了些。");

    // Meanwhile another writer changes the record: its changes stay.
    json ops = table(OPERATORS_FILE);
    // Neither key is shown in the editor. A save that wrote back the record loaded at opening
    // would bring the old name back, and the comparison with `expected` would fail.
    ops["2"]["last_initiated_date"] = "2024-05-01";
    ops["2"]["name"] = "莫洛二号";
    h.ctx->database().save_table(OPERATORS_FILE, ops);

    page->save_button()->click();
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 0u);
    // Starting from the other writer's record and changing four keys makes the comparison exact: a
    // lost key fails the test just as an additional one does.
    json expected = ops["2"];
    expected["active_rate"] = 0.8;
    expected["auto_dynamic"] = false;
    expected["private_prompt"] = "粘贴来的私聊人设";
    expected["group_prompt"] = "群里话少了些。";
    EXPECT_EQ(table(OPERATORS_FILE)["2"], expected);
    EXPECT_EQ(table(OPERATORS_FILE)["3"], ops["3"]);

    // Opened and saved untouched, an activity between two slider steps is kept as it was.
    ops = table(OPERATORS_FILE);
    // The slider can stand at 35 or 36 but not at 35.5, so storing its position would turn 0.355
    // into 0.35 or 0.36. An untouched slider must therefore leave the stored number as it is.
    ops["3"]["active_rate"] = 0.355;
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", 3}});
    page->save();
    h.pump();
    EXPECT_EQ(table(OPERATORS_FILE)["3"]["active_rate"], 0.355);

    // Back leaves without saving.
    page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", 3}});
    page->private_prompt()->setPlainText("不会被保存");
    escape();
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_EQ(table(OPERATORS_FILE)["3"], ops["3"]);
}

TEST_F(EditorsTest, OperatorEditorForNobodySavesNothingAndStays) {
    start();
    const json before = table(OPERATORS_FILE);
    // In turn: a number without a record, text that is no number, the private prefix with nothing
    // after it, and no id at all.
    for (const json& data : {json{{"operator_id", "99"}}, json{{"operator_id", "abc"}},
                             json{{"operator_id", "private_"}}, json::object()}) {
        auto* page = push<OperatorEdit>("OperatorEdit", data);
        ASSERT_NE(page, nullptr) << data;
        EXPECT_FALSE(page->found()) << data;
        EXPECT_TRUE(page->private_prompt()->toPlainText().isEmpty());
        EXPECT_FALSE(page->save_button()->isEnabled());
        // A disabled button ignores clicks, so `save()` is called directly to show that it refuses
        // by itself and leaves the page open.
        page->save();
        h.pump();
        EXPECT_EQ(scenes().current_page(), page) << data;
        escape();
    }
    // The operator disappears while the editor is open: still nothing is written.
    auto* page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", 8}});
    json ops = before;
    // Record 8 was there at opening, so the page was set up normally. The save has to look it up
    // again, since writing the loaded copy would bring the erased operator back.
    ops.erase("8");
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    page->save_button()->click();
    h.pump();
    EXPECT_EQ(scenes().current_page(), page);
    EXPECT_EQ(table(OPERATORS_FILE), ops);
}

TEST_F(EditorsTest, PromptsAreKeptAsPlainTextWhateverIsPasted) {
    start();
    auto* page = push<OperatorEdit>("OperatorEdit", json{{"operator_id", 5}});
    // 100 KB of prompt, pasted from a page that offers rich text too.
    std::string big;
    while (big.size() < 100 * 1024) big += "<b>她</b>说话总带着笑🌸，";
    // The clipboard takes ownership of this object in `setMimeData`, so the test does not delete
    // it. Its two formats say different things on purpose: had the HTML been used, the stored
    // prompt would hold the heading instead of `big`.
    auto* mime = new QMimeData();
    mime->setHtml("<h1>标题</h1><img src='file:///etc/passwd'>");
    mime->setText(qs(big));
    QApplication::clipboard()->setMimeData(mime);
    page->findChild<QPushButton*>("pastePrivateButton")->click();
    // A paste inserts at the cursor and keeps what is there, so the seeded prompt has to go first
    // for the result to equal `big` exactly.
    page->group_prompt()->clear();
    page->group_prompt()->paste();  // the box's own paste takes the text as well
    page->save_button()->click();
    h.pump();
    const json op = table(OPERATORS_FILE)["5"];
    EXPECT_EQ(op["private_prompt"], big);
    EXPECT_EQ(op["group_prompt"], big);
}

// ------------------------------------------------------------------ group editor

TEST_F(EditorsTest, CreatingAGroupChecksNameAndMembersThenStoresAndSchedulesIt) {
    start();
    main().switch_tab(1);
    h.pump();
    main().tab_page(1)->findChild<QPushButton*>("newGroupButton")->click();
    h.pump();
    auto* page = qobject_cast<GroupEdit*>(scenes().current_page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->create_mode());
    EXPECT_EQ(page->save_button()->text(), "创建");
    EXPECT_EQ(page->avatar_file(), "group_avatar_1.png");
    EXPECT_TRUE(page->member_rows().empty());
    // Taken before the first attempt to save. It shows that the two refused saves stored nothing,
    // and later it identifies the new group as the one key it does not contain.
    const json chats_before = table(CHATS_FILE);

    page->name_edit()->setText(" \t\u3000 ");  // blanks only, a full-width one among them
    page->save_button()->click();
    h.pump();
    EXPECT_EQ(take_message(page), "群名称不能为空");
    // The blanks around the name are kept on purpose: they count for the emptiness check alone,
    // and the record below must hold the name with them still in place.
    page->name_edit()->setText("  星港夜谈 ");
    page->save_button()->click();
    h.pump();
    EXPECT_EQ(take_message(page), "群至少需要一名成员");
    EXPECT_EQ(scenes().current_page(), page);
    EXPECT_EQ(table(CHATS_FILE), chats_before);

    pick(page->picker(), {5, 2, 7}, [&] { page->add_member_button()->click(); });
    EXPECT_EQ(page->members(), (Ids{2, 5, 7}));  // the picker's order
    member_row(page, 5)->mute_button()->click();
    // One step back from the first avatar wraps to the last, which is why the stored file is
    // group_avatar_5.png.
    page->step_avatar(-1);
    page->rules_edit()->setPlainText("夜里小声点");
    page->save_button()->click();
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 0u);

    json created;
    const json chats_after = table(CHATS_FILE);  // items() does not keep a temporary alive
    for (const auto& [id, chat] : chats_after.items()) {
        if (!chats_before.contains(id)) created = chat;
    }
    ASSERT_TRUE(created.is_object());
    const std::string id = created["id"];
    const double now = h.rt.now();
    // The id holds the whole seconds of the virtual clock followed by a dot and more characters.
    // Comparing with `now` works because the clock is still within the second in which the group
    // was created.
    EXPECT_TRUE(id.starts_with("chat_" + std::to_string(static_cast<std::int64_t>(now)) + "."));
    const double next = created["next_auto_time"];
    EXPECT_GE(next, now + 60);  // scheduled for automatic chatting
    // The time is checked by its lower bound alone, so it is taken out before the remaining keys
    // are compared exactly.
    created.erase("next_auto_time");
    EXPECT_EQ(created, (json{{"id", id},
                             {"type", "group"},
                             {"name", "  星港夜谈 "},
                             {"member_ids", {2, 5, 7}},
                             {"last_message_time", 0},
                             {"mode", "online"},
                             {"avatar", "group_avatar_5.png"},
                             {"unread", 0},
                             {"group_rules", "夜里小声点"},
                             {"hidden", false},
                             {"muted_members", {5}}}));
}

TEST_F(EditorsTest, GroupsCreatedAtTheSameMomentGetIdsOfTheirOwn) {
    start();
    ChatService::GroupFields fields{"一", {2}, {}, "group_avatar_1.png", ""};
    // The returned id already starts with "chat_". The orphan's id below is made by raising its
    // last digit, so an ending of 0 becomes 1. That trick needs a last digit below 9, as 9 would
    // turn into the two characters 10.
    const std::string first = h.ctx->chat().create_group(fields);
    // A message file left over under the next id is not inherited either.
    const std::string orphan =
        first.substr(0, first.size() - 1) + std::to_string(first.back() - '0' + 1);
    // "chat_" appears twice in the file name: once from the file's own prefix and once from the
    // id. Creating a group has to pass over an id whose message file exists, or the new group
    // would start with someone else's messages.
    h.data.write("data/messages_chat_" + orphan + ".json", "{}");
    std::vector<std::string> ids{first};
    for (int i = 0; i < 2; ++i) {
        auto* page = push<GroupEdit>("GroupEdit", json{{"mode", "create"}});
        page->name_edit()->setText("同一秒");
        pick(page->picker(), {3}, [&] { page->open_picker(); });
        page->save();
        h.pump();
        ids.push_back(last_group()["id"]);
    }
    // `std::unique` finds just neighbouring repeats, so the ids are sorted first. Its result
    // equals `end()` when no id occurs twice.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), orphan), 0);
    EXPECT_EQ(table(CHATS_FILE).size(), 5u);  // her chat, chat_1 and the three
}

TEST_F(EditorsTest, EditingKeepsModePinUnreadAndTimeAndTakesABlankName) {
    // The member ids come as a number, as text, as an id without a record and as a floating-point
    // number, and one mute is text too. The editor has to match them by value: "2" among the mutes
    // means member 2.
    h.seed_table("chats.json",
                 json{{"chat_1", group_record("chat_1", {{"member_ids", {1, "2", 99, 3.0}},
                                                         {"muted_members", {"2", 3}},
                                                         {"avatar", "group_avatar_3.png"},
                                                         {"mode", "narrative"},
                                                         {"is_pinned", true},
                                                         {"pinned_time", 1234.5},
                                                         {"unread", 4},
                                                         {"next_auto_time", 5678.25},
                                                         {"group_rules", "旧规矩"}})}});
    start();
    auto* page = push<GroupEdit>("GroupEdit", json{{"chat_id", "chat_1"}});  // no mode: edit
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->create_mode());
    EXPECT_EQ(page->save_button()->text(), "保存");
    EXPECT_EQ(page->name_edit()->text(), "星港夜谈");
    EXPECT_EQ(page->rules_edit()->toPlainText(), "旧规矩");
    // The index counts from 0, so group_avatar_3.png is 2.
    EXPECT_EQ(page->avatar_index(), 2);
    // Operator 99 has no record: no row, but it stays a member.
    EXPECT_EQ(page->members(), (Ids{1, 2, 99, 3}));
    EXPECT_EQ(row_ids(page), (Ids{1, 2, 3}));
    // The button names what a click would do, not the present state: 禁言 for a member who may
    // speak, 解禁 for one who is muted.
    EXPECT_EQ(member_row(page, 1)->mute_button()->text(), "禁言");
    EXPECT_EQ(member_row(page, 2)->mute_button()->text(), "解禁");
    EXPECT_TRUE(member_row(page, 2)->mute_button()->property("muted").toBool());

    member_row(page, 1)->mute_button()->click();
    h.pump();
    member_row(page, 2)->mute_button()->click();
    h.pump();
    EXPECT_EQ(member_row(page, 1)->mute_button()->text(), "解禁");
    EXPECT_EQ(member_row(page, 2)->mute_button()->text(), "禁言");
    member_row(page, 3)->remove_button()->click();  // a member leaves with its mute
    h.pump();
    // From the stored mutes 2 and 3, the clicks added 1 and took away 2, and removing member 3
    // took away its own mute. A mute left behind would name somebody no longer in the group.
    EXPECT_EQ(page->muted(), (Ids{1}));
    page->name_edit()->setText("   ");
    page->rules_edit()->setPlainText("新规矩");
    // Three steps from index 2 give 5, which wraps to 0 among the five avatars, hence
    // group_avatar_1.png below.
    page->step_avatar(3);
    page->save_button()->click();
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 0u);
    // The ids are now stored as plain numbers, member 99 is kept although it had no row, and the
    // fields the editor does not show have their seeded values. Creating refuses a blank name, but
    // an edit stores it.
    json expected = group_record("chat_1", {{"member_ids", {1, 2, 99}},
                                            {"muted_members", {1}},
                                            {"avatar", "group_avatar_1.png"},
                                            {"mode", "narrative"},
                                            {"is_pinned", true},
                                            {"pinned_time", 1234.5},
                                            {"unread", 4},
                                            {"next_auto_time", 5678.25},
                                            {"group_rules", "新规矩"},
                                            {"name", "   "}});
    EXPECT_EQ(table(CHATS_FILE)["chat_1"], expected);
}

TEST_F(EditorsTest, PickingMembersAgainClearsEveryMuteAndCancelChangesNothing) {
    h.seed_table("chats.json",
                 json{{"chat_1", group_record("chat_1", {{"muted_members", {2, 3}}})}});
    start();
    auto* page = push<GroupEdit>("GroupEdit", json{{"mode", "edit"}, {"chat_id", "chat_1"}});
    page->open_picker();
    h.pump();
    EXPECT_EQ(page->picker()->checked_ids(), (Ids{1, 2, 3}));  // the members ticked
    // Changes one tick so that Cancel has something to discard. Without it, a Cancel that applied
    // the selection would go unnoticed.
    QTest::mouseClick(page->picker()->rows().back(), Qt::LeftButton);
    page->picker()->cancel_button()->click();
    EXPECT_EQ(page->members(), (Ids{1, 2, 3}));
    EXPECT_EQ(page->muted(), (Ids{2, 3}));

    pick(page->picker(), {1, 2, 3, 8}, [&] { page->open_picker(); });
    EXPECT_EQ(page->members(), (Ids{1, 2, 3, 8}));
    // Members 2 and 3 were in the group before and after, yet their mutes are gone: confirming the
    // picker starts the mute list afresh, while Cancel above left it alone.
    EXPECT_TRUE(page->muted().empty());
    for (GroupMemberRow* row : page->member_rows()) EXPECT_EQ(row->mute_button()->text(), "禁言");
}

TEST_F(EditorsTest, GroupAvatarCyclesWithWrapAround) {
    h.seed_table("chats.json",
                 json{{"chat_1", group_record("chat_1", {{"avatar", "../avatar_1.png"}})},
                      {"chat_2", group_record("chat_2", {{"avatar", "group_avatar_5.png"}})}});
    start();
    struct Case {
        json data;
        int steps;
        const char* shown;
    };
    // With indexes from 0: -1 wraps to 4, 6 steps come to 1, and one step from 4 comes back to 0.
    // A stored name outside the known avatars is shown as the first one, even with no step taken.
    const Case cases[] = {
        {json{{"mode", "create"}}, -1, "group_avatar_5.png"},
        {json{{"mode", "create"}}, 6, "group_avatar_2.png"},
        {json{{"chat_id", "chat_1"}}, 0, "group_avatar_1.png"},  // not one of the five
        {json{{"chat_id", "chat_2"}}, 1, "group_avatar_1.png"},
    };
    for (const Case& c : cases) {
        auto* page = push<GroupEdit>("GroupEdit", c.data);
        for (int i = 0; i < std::abs(c.steps); ++i) {
            page->findChild<QPushButton*>(c.steps < 0 ? "prevAvatarButton" : "nextAvatarButton")
                ->click();
        }
        EXPECT_EQ(page->avatar_file(), c.shown) << c.data << c.steps;
        EXPECT_EQ(page->preview()->shown_path(), std::string("assets/avatars/") + c.shown);
        escape();
    }
}

TEST_F(EditorsTest, EmptyingAGroupDissolvesItAndItsChatScreenBelowClosesToo) {
    h.seed_table("chats.json", json{{"chat_7", group_record("chat_7")}});
    h.seed_messages("chat_7", {h.operator_message(2, "在吗"), h.user_message("在")});
    h.data.write("data/summaries/rollup_chat_chat_7.json", R"({"summary": "旧摘要"})");
    start();
    auto* chat = push<ChatDetail>("ChatDetail", json{{"chat_id", "chat_7"}});
    ASSERT_NE(chat, nullptr);
    // Turns null when the screen is destroyed, so the end of the test can ask whether it is gone
    // without touching a dead object through the raw pointer.
    QPointer<ChatDetail> chat_screen = chat;
    chat->open_menu();
    h.pump();
    chat->menu()->item("edit_group")->click();
    h.pump();
    auto* page = qobject_cast<GroupEdit*>(scenes().current_page());
    ASSERT_NE(page, nullptr);
    // Loops over a copy of the list, because `remove_member` changes the page's own list and could
    // invalidate the iteration.
    for (std::int64_t id : Ids(page->members())) page->remove_member(id);
    h.pump();

    // Asked first: cancelling keeps everything.
    page->save_button()->click();
    h.pump();
    ASSERT_NE(page->confirmation(), nullptr);
    page->confirmation()->cancel_button()->click();
    h.pump();
    EXPECT_TRUE(table(CHATS_FILE).contains("chat_7"));
    // The two scenes are the chat screen and the editor above it. After the confirmed dissolution
    // both have to leave, because the chat screen would otherwise show a group that no longer
    // exists.
    EXPECT_EQ(scenes().stack_size(), 2u);

    page->save_button()->click();
    h.pump();
    page->confirmation()->confirm_button()->click();
    h.pump(5);
    EXPECT_FALSE(table(CHATS_FILE).contains("chat_7"));
    EXPECT_FALSE(std::filesystem::exists(h.data.path() / "data/messages_chat_chat_7.json"));
    EXPECT_FALSE(std::filesystem::exists(h.data.path() / "data/summaries/rollup_chat_chat_7.json"));
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_TRUE(chat_screen.isNull());
    EXPECT_TRUE(h.ctx->chat().open_chat().empty());
    EXPECT_EQ(main().chat_page()->row_of("chat_7"), -1);
    h.advance(5);  // nothing left behind acts on the group
    EXPECT_FALSE(table(CHATS_FILE).contains("chat_7"));
}

TEST_F(EditorsTest, EditingAGroupThatIsGoneWritesNothingAndCloses) {
    h.seed_table("chats.json", json{{"chat_7", group_record("chat_7")}});
    start();
    // The first round saves with members, the second with none. They take different ways through
    // `save()`: the one would update the group, the other would ask whether to dissolve it.
    for (bool empty : {false, true}) {
        auto* page = push<GroupEdit>("GroupEdit", json{{"mode", "edit"}, {"chat_id", "chat_7"}});
        if (empty) {
            for (std::int64_t id : Ids(page->members())) page->remove_member(id);
        }
        json chats = table(CHATS_FILE);
        chats.erase("chat_7");
        h.ctx->database().save_table(CHATS_FILE, chats);
        page->save();
        EXPECT_EQ(page->confirmation(), nullptr);  // nothing left to dissolve: no question
        h.pump();
        EXPECT_EQ(scenes().stack_size(), 0u);
        EXPECT_EQ(table(CHATS_FILE), chats);
        // Puts the group back so that the second round can open it again.
        h.ctx->database().save_table(CHATS_FILE, json{{"chat_7", group_record("chat_7")}});
    }
}

TEST_F(EditorsTest, OnlyGroupIdsThatStayInTheDataDirectoryAreEditedOrDeleted) {
    h.seed_table("chats.json", json{{"private_3", json{{"id", "private_3"}, {"type", "private"}}},
                                    {"chat_1", group_record("chat_1")}});
    h.seed_messages("private_3", {h.operator_message(3, "别删我")});
    h.data.write("outside.json", "{}");
    start();
    ChatService& chat = h.ctx->chat();
    const json chats = table(CHATS_FILE);
    ChatService::GroupFields fields{"x", {2}, {}, "group_avatar_1.png", ""};
    // A private chat, two ids containing path steps, an empty id and the bare prefix. Placed in a
    // message file's name, "chat_1/../../outside" would lead out of the data folder to
    // outside.json, so an id has to be checked before a path is built from it.
    for (const char* id :
         {"private_3", "chat_../../outside", "chat_1/../../outside", "", "chat_"}) {
        EXPECT_FALSE(chat.delete_group(id)) << id;
        EXPECT_FALSE(chat.update_group(id, fields)) << id;
    }
    EXPECT_EQ(table(CHATS_FILE), chats);
    EXPECT_EQ(h.ctx->database().message_digest("private_3").count, 1);
    EXPECT_TRUE(std::filesystem::exists(h.data.path() / "outside.json"));

    // Through the screen: a pushed id that is no group's dissolves nothing.
    QPointer<GroupEdit> page =
        push<GroupEdit>("GroupEdit", json{{"mode", "edit"}, {"chat_id", "private_3"}});
    for (std::int64_t id : Ids(page->members())) page->remove_member(id);
    page->save();
    h.pump();
    // The page may have closed already or may ask its question. Either is accepted, and a question
    // is answered with yes, so that what counts is the unchanged data afterwards.
    if (page && page->confirmation()) page->confirmation()->confirm_button()->click();
    h.pump();
    EXPECT_EQ(table(CHATS_FILE), chats);
    EXPECT_EQ(h.ctx->database().message_digest("private_3").count, 1);
}

TEST_F(EditorsTest, LongEmojiAndMarkupNamesAreStoredAsTypedAndElidedInRows) {
    start();
    std::string long_name;
    for (int i = 0; i < 500; ++i) long_name += "名";
    json ops = table(OPERATORS_FILE);
    ops["2"]["name"] = long_name;
    ops["3"]["name"] = "<b>伊瑟拉</b>";
    h.ctx->database().save_table(OPERATORS_FILE, ops);

    for (const std::string& name : {long_name, std::string("🌙✨🌙"), std::string("<i>群</i>")}) {
        auto* page = push<GroupEdit>("GroupEdit", json{{"mode", "create"}});
        page->name_edit()->setText(qs(name));
        pick(page->picker(), {2, 3}, [&] { page->open_picker(); });
        page->show();
        h.pump();
        auto* long_row = member_row(page, 2)->findChild<ElidedLabel*>("memberName");
        // The label keeps the full name and shortens just what it draws. Here `shown_text()` must
        // be below the 500 characters, and the label must still end inside its row.
        EXPECT_EQ(ss(long_row->text()), long_name);
        EXPECT_LT(long_row->shown_text().size(), 500);
        EXPECT_LE(long_row->geometry().right(), member_row(page, 2)->width());
        EXPECT_EQ(member_row(page, 3)->name(), "<b>伊瑟拉</b>");
        // Plain text format keeps the label from reading the tags in a name as formatting.
        EXPECT_EQ(member_row(page, 3)->findChild<ElidedLabel*>()->textFormat(), Qt::PlainText);
        page->save();
        h.pump();
        ASSERT_EQ(scenes().stack_size(), 0u) << name;
        EXPECT_EQ(last_group()["name"], name);
    }
}

// ------------------------------------------------------------------ automatic chat settings

TEST_F(EditorsTest, AutoChatPageShowsTheStoredSettingsOrTheDefaults) {
    struct Case {
        json settings;
        bool group;
        const char* min;
        const char* max;
        bool initiative;
        const char* multiplier;
        bool night;
    };
    const Case cases[] = {
        {json::object(), false, "5", "15", false, "1倍", false},
        {json{{"auto_group_chat", true},
              {"group_chat_min_interval", 7.0},
              {"group_chat_max_interval", 30},
              {"private_initiative_enabled", true},
              {"private_initiative_multiplier", 3},
              {"night_mode_enabled", true}},
         true, "7", "30", true, "3倍", true},
        {json{{"private_initiative_multiplier", 9}}, false, "5", "15", false, "1倍", false},
    };
    for (const Case& c : cases) {
        // The settings are handed over when a harness is constructed, so each case gets its own
        // and the fixture's `h` stays unstarted.
        UiHarness local(c.settings);
        local.start();
        local.window->scenes().push_scene("GroupAutoSetting");
        local.pump();
        auto* page = qobject_cast<GroupAutoSetting*>(local.window->scenes().current_page());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->auto_group_switch()->isChecked(), c.group) << c.settings;
        EXPECT_EQ(page->min_interval()->text(), c.min) << c.settings;
        EXPECT_EQ(page->max_interval()->text(), c.max) << c.settings;
        EXPECT_EQ(page->initiative_switch()->isChecked(), c.initiative) << c.settings;
        EXPECT_EQ(page->multiplier()->currentText(), c.multiplier) << c.settings;
        EXPECT_EQ(page->night_switch()->isChecked(), c.night) << c.settings;
    }
}

TEST_F(EditorsTest, AutoChatSaveAnnouncesAllSixKeysInOrderAndTheTimerReschedules) {
    // The stored time lies so far ahead that it cannot be mistaken for a newly drawn one: if the
    // timer did not reschedule, the upper bound below would fail.
    h.seed_table("chats.json",
                 json{{"chat_1", group_record("chat_1", {{"next_auto_time", 1.0e12}})}});
    start();
    std::vector<std::pair<std::string, json>> heard;
    Connection listen = h.ctx->settings().settings_changed.connect(
        [&](const std::string& key, const json& value) { heard.emplace_back(key, value); });

    // Opened and saved unchanged: still all six.
    push<GroupAutoSetting>("GroupAutoSetting")->save();
    h.pump();
    using Heard = std::vector<std::pair<std::string, json>>;
    // Comparing whole lists checks the order and the number of announcements as well as the
    // values, so a repeated or missing key fails too.
    EXPECT_EQ(heard, (Heard{{"auto_group_chat", false},
                            {"group_chat_min_interval", 5},
                            {"group_chat_max_interval", 15},
                            {"private_initiative_enabled", false},
                            {"private_initiative_multiplier", 1},
                            {"night_mode_enabled", false}}));

    heard.clear();
    auto* page = push<GroupAutoSetting>("GroupAutoSetting");
    page->auto_group_switch()->setChecked(true);
    page->min_interval()->setText("abc");
    // Full-width digits count as digits and reading stops at the first other character, which
    // gives 20. The "abc" above has no leading digit and gives 0.
    page->max_interval()->setText("２０分钟");
    page->initiative_switch()->setChecked(true);
    page->multiplier()->setCurrentIndex(1);
    page->night_switch()->setChecked(true);
    page->findChild<QPushButton*>("saveButton")->click();
    h.pump();
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_EQ(heard, (Heard{{"auto_group_chat", true},
                            {"group_chat_min_interval", 0},
                            {"group_chat_max_interval", 20},
                            {"private_initiative_enabled", true},
                            {"private_initiative_multiplier", 2},
                            {"night_mode_enabled", true}}));
    EXPECT_EQ(table(SETTINGS_FILE)["group_chat_min_interval"], 0);
    // Switched on, every group gets a new time from the new interval (at least a minute).
    const double next = table(CHATS_FILE)["chat_1"]["next_auto_time"];
    // The stored minimum is 0, but the new time is still at least 60 seconds away. The upper bound
    // is the maximum of 20 minutes, or 1200 seconds.
    EXPECT_GE(next, h.rt.now() + 60);
    EXPECT_LE(next, h.rt.now() + 20 * 60);
    EXPECT_TRUE(h.rt.logs().contains("[自动群聊检测] 所有群聊触发时间已重置"));

    // Back writes nothing.
    heard.clear();
    page = push<GroupAutoSetting>("GroupAutoSetting");
    page->night_switch()->setChecked(false);
    escape();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(table(SETTINGS_FILE)["night_mode_enabled"], true);
}

TEST_F(EditorsTest, IntervalFieldsReadTheLeadingWholeNumber) {
    // Leading blanks are skipped and a minus sign is kept. Reading ends at the first character
    // that does not fit, so "1.5" gives 1, and text before the digits gives 0. A number that is
    // too large becomes 2147483647 instead of wrapping round.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"abc", 0},    {"", 0},       {" 12 ", 12},
        {"12abc", 12}, {"1.5", 1},    {"-3", -3},
        {"２５", 25},  {"分钟10", 0}, {"99999999999999999999", 2147483647},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(GroupAutoSetting::whole_number(QString::fromUtf8(text)), expected) << text;
    }
}

TEST_F(EditorsTest, AutoPostingChoiceStoresOnlyChangesAtOnceAndSurvivesBack) {
    start();
    json ops = table(OPERATORS_FILE);
    ops["6"].erase("auto_dynamic");  // missing counts as off
    h.ctx->database().save_table(OPERATORS_FILE, ops);
    // Reads the stored table at each call, so it reports what was saved and not what the page
    // shows. The keys are text, but with one-digit ids their order is also the numeric one.
    auto on_ids = [&] {
        Ids ids;
        const json now = table(OPERATORS_FILE);
        for (const auto& [key, op] : now.items()) {
            if (js::is_true(op, "auto_dynamic")) ids.push_back(std::stoll(key));
        }
        return ids;
    };
    const Ids initially = on_ids();
    auto* page = push<GroupAutoSetting>("GroupAutoSetting");
    const auto open = [&] { page->auto_dynamic_button()->click(); };

    // The same choice again: nothing stored.
    pick(page->picker(), initially, open);
    // Record 6 still has no `auto_dynamic` key here. Missing and off are the same choice, so
    // confirming it must not write an explicit false.
    EXPECT_EQ(table(OPERATORS_FILE), ops);
    EXPECT_FALSE(h.rt.logs().contains("已批量更新干员动态发布设置"));

    pick(page->picker(), {4, 6}, open);
    EXPECT_EQ(on_ids(), (Ids{4, 6}));
    EXPECT_TRUE(h.rt.logs().contains("已批量更新干员动态发布设置，开启数量：2"));
    EXPECT_EQ(unisolated(page->auto_dynamic_summary()->text()), "凯恩、司南");

    // Cancel changes nothing; nobody ticked switches everyone off.
    open();
    h.pump();
    EXPECT_EQ(page->picker()->checked_ids(), (Ids{4, 6}));
    page->picker()->cancel_button()->click();
    EXPECT_EQ(on_ids(), (Ids{4, 6}));
    // An empty selection is a valid answer and not a cancel: afterwards the records hold an
    // explicit false, and the summary changes to its text for nobody.
    pick(page->picker(), {}, open);
    EXPECT_TRUE(on_ids().empty());
    EXPECT_TRUE(h.rt.logs().contains("已批量更新干员动态发布设置，开启数量：0"));
    EXPECT_EQ(page->auto_dynamic_summary()->text(), "还没有干员自动发布动态");
    const json after = table(OPERATORS_FILE);
    for (const auto& [key, op] : after.items()) {
        EXPECT_EQ(op["auto_dynamic"], false) << key;
    }

    // The choice was stored when the picker was confirmed, so leaving the page has nothing to
    // undo. The other settings on this page wait for `save()`.
    escape();  // leaving without saving keeps the choice
    EXPECT_EQ(scenes().stack_size(), 0u);
    EXPECT_TRUE(on_ids().empty());
}

}  // namespace
}  // namespace ql::test
