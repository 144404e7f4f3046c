// Regenerating, switching, editing and deleting on virtual time, with the real services.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "backup/backup_service.h"
#include "backup/zip_archive.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/full_disk.h"

namespace ql::test {
namespace {

// Works on stored rows and on the prompts the model was given, so each test sees both what the
// chat keeps and what it asked. Time moves only through rt.advance, which makes "before the
// answer" and "between two parts" exact moments.
class TurnsTest : public ChatFixture {
protected:
    // "sender: content" of the chat's rows in the order shown.
    std::vector<std::string> shown(const std::string& chat_id) {
        std::vector<json> rows;
        // Kept in a variable because items() only refers to the object; a temporary would be gone
        // while the loop runs.
        const json all = messages(chat_id);
        for (const auto& [k, m] : all.items()) rows.push_back(m);
        // The table's keys are text, where "10" comes before "2", so rows are put in order by time
        // and then by id.
        std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
            return std::pair(js::get_double(a, "timestamp"), js::get_int(a, "id")) <
                   std::pair(js::get_double(b, "timestamp"), js::get_int(b, "id"));
        });
        std::vector<std::string> out;
        for (const json& m : rows) {
            // The user's rows get "U", the others their sender's id, as in "U:你好" and "2:甲".
            // Checks that cut the prefix with substr(2) count on ids of one digit.
            out.push_back((m["sender_type"] == "user"
                               ? std::string("U")
                               : std::to_string(js::get_int(m, "sender_id"))) +
                          ":" + js::get_string(m, "content"));
        }
        return out;
    }
    // Needs start() first. Operators 2 and 3 are the two speakers in the group case's replies.
    void make_group() {
        json c = chats();
        c["chat_1"]["member_ids"] = json::array({2, 3});
        ctx->database().save_table("chats.json", c);
    }
};

// One question answered twice. before and after are the rows as shown() gives them, with the
// question at index 0 and the answer's first part at index 1, which the prompt checks rely on.
struct RegenCase {
    const char* name;
    const char* chat;
    const char* first;
    const char* second;
    bool while_pending;  // regenerate before the first answer's later parts were shown
    std::vector<std::string> before;
    std::vector<std::string> after;
};

TEST_F(TurnsTest, RegenerateReplacesTheWholeTurnAndKeepsBothAnswers) {
    const std::vector<RegenCase> cases = {
        {"one part", "private_2", "甲", "乙", false, {"U:你好", "2:甲"}, {"U:你好", "2:乙"}},
        {"three parts",
         "private_3",
         "甲[分段]乙[分段]丙",
         "丁",
         false,
         {"U:你好", "3:甲", "3:乙", "3:丙"},
         {"U:你好", "3:丁"}},
        {"parts pending",
         "private_4",
         "甲[分段]乙[分段]丙",
         "丁[分段]戊",
         true,
         {"U:你好", "4:甲", "4:乙", "4:丙"},
         {"U:你好", "4:丁", "4:戊"}},
        {"group",
         "chat_1",
         R"([{"speaker": "莫洛", "message": "早"}, {"speaker": "伊瑟拉", "message": "早安"}])",
         R"([{"speaker": "伊瑟拉", "message": "晚上好"}])",
         false,
         {"U:你好", "2:早", "3:早安"},
         {"U:你好", "3:晚上好"}},
    };
    start();
    for (int op : {2, 3, 4}) add_private_chat(op);
    make_group();
    for (const RegenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one model; without this the count of two prompts would hold for the
        // first case only.
        model.chat_prompts.clear();
        // Taken in order: the first reply answers the message, the second the regeneration.
        model.replies = {c.first, c.second};
        auto ev = watch();
        ctx->chat().send_user_message(c.chat, "你好");
        // After half a second the later parts are stored but not yet announced. That is why the
        // pending case expects all three parts in before as well.
        rt.advance(c.while_pending ? 0.5 : 10);
        EXPECT_EQ(shown(c.chat), c.before);
        // Both counts are taken before regenerating, so that the checks further down can show that
        // the new answer adds nothing to either.
        const int unread = ctx->chat().get_unread_count(c.chat);
        const std::size_t announced = ev->received.size();

        ASSERT_TRUE(ctx->chat().regenerate(c.chat));
        rt.advance(10);
        EXPECT_EQ(shown(c.chat), c.after);
        // The new prompt answers the same history without the answer it replaces.
        ASSERT_EQ(model.chat_prompts.size(), 2u);
        EXPECT_NE(model.chat_prompts[1].find("博士: 你好"), std::string::npos);
        // substr(2) drops the sender, so "2:甲" looks for 甲: the answer being replaced must not
        // reach the model.
        EXPECT_EQ(model.chat_prompts[1].find(c.before[1].substr(2)), std::string::npos);
        EXPECT_EQ(ctx->chat().last_prompt(c.chat), model.chat_prompts[1]);
        // Nothing is announced, counted or shown twice; the old answer's waiting parts stay
        // unshown.
        EXPECT_EQ(ev->received.size(), announced);
        // Stays the same even where the number of parts changes, as when three parts give way to
        // one.
        EXPECT_EQ(ctx->chat().get_unread_count(c.chat), unread);

        auto turn = ctx->chat().last_turn(c.chat);
        ASSERT_TRUE(turn);
        EXPECT_EQ(turn->alternatives, 2);
        // shown counts from 0, so 1 is the newer of the two answers.
        EXPECT_EQ(turn->shown, 1);
        // Back to the first answer, then forward again: each is whole, in its order.
        ASSERT_TRUE(ctx->chat().show_alternative(c.chat, turn->ids.front(), 0));
        EXPECT_EQ(shown(c.chat), c.before);
        // The turn is read again because the switch changed its rows: an answer of three parts may
        // now stand where there was one. Its last id is used here and its first above, so either
        // end can name the turn.
        ASSERT_TRUE(
            ctx->chat().show_alternative(c.chat, ctx->chat().last_turn(c.chat)->ids.back(), 1));
        EXPECT_EQ(shown(c.chat), c.after);
        // With two answers the indices are 0 and 1; 2 is refused.
        EXPECT_FALSE(ctx->chat().show_alternative(c.chat, turn->ids.front(), 2));
        // The next prompt sees the answer shown.
        model.replies = {"好"};
        ctx->chat().send_user_message(c.chat, "再见");
        rt.advance(10);
        EXPECT_NE(model.chat_prompts.back().find(c.after[1].substr(2)), std::string::npos);
        EXPECT_EQ(model.chat_prompts.back().find(c.before[1].substr(2)), std::string::npos);
        // Ids of replaced rows are never given again.
        std::set<std::int64_t> ids;
        const json all = messages(c.chat);
        for (const auto& [k, m] : all.items()) ids.insert(js::get_int(m, "id"));
        // A set drops repeats, so equal sizes mean that no two stored rows share an id.
        EXPECT_EQ(ids.size(), all.size());
    }
}

TEST_F(TurnsTest, RegeneratingWhileTheReplyIsArrivingCancelsIt) {
    start();
    add_private_chat(2);
    model.replies = {"旧的", "新的"};
    auto ev = watch();
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(0.2);  // asked, not yet answered
    ASSERT_TRUE(ctx->chat().regenerate("private_2"));
    rt.advance(10);
    // The cancelled request had already taken 旧的 from the queue, so the second request gets 新的.
    // The old text must not turn up, even after ten seconds.
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"U:你好", "2:新的"}));
    // The answer that came instead of the cancelled one is an ordinary first answer.
    ASSERT_EQ(ev->received.size(), 2u);
    // Unlike the regeneration of a stored answer, this one is announced: the two events are the
    // user's line and this reply.
    EXPECT_EQ(ev->received[1]["content"], "新的");
    // The cancelled answer was never stored, so there is nothing to switch back to.
    EXPECT_EQ(ctx->chat().last_turn("private_2")->alternatives, 1);
}

TEST_F(TurnsTest, HerAffectionAndEmotionCountOnceAndSummariesWaitForNewMessages) {
    // Written before start() so that the services come up with max_rounds at 4, low enough to
    // reach in a few messages.
    data.write("data/settings.json",
               R"({"api_key": "sk-test", "model_provider": "自填",
                   "custom_api_base": "https://model.test/v1", "max_rounds": 4})");
    start();
    add_private_chat(1);
    // Three different emotions, so that a later answer counted by mistake would show in
    // last_emotion.
    model.replies = {R"({"dialogue": "你好呀", "emotion": "高兴"})",
                     R"({"dialogue": "哼[分段]才不想你", "emotion": "生气"})",
                     R"({"dialogue": "嗯", "emotion": "平静"})"};
    ctx->chat().send_user_message("private_1", "我回来了");
    rt.advance(10);
    // What the first answer earned. Both regenerations must leave it as it is.
    const std::int64_t affection = ctx->velin().get_affection();
    ASSERT_GT(affection, 0);
    ctx->chat().regenerate("private_1");
    rt.advance(10);
    ctx->chat().regenerate("private_1");
    rt.advance(10);
    EXPECT_EQ(ctx->velin().get_affection(), affection);
    EXPECT_EQ(chats()["private_1"]["last_emotion"], "高兴");
    // Three answers, four messages at most at any time: no summary of max_rounds (4) yet.
    EXPECT_EQ(ctx->chat().last_turn("private_1")->alternatives, 3);
    EXPECT_TRUE(model.summary_prompts.empty());
    model.fallback_reply = "好";
    // Two rows stand now, 我回来了 and 嗯. This line and its reply make four, which is max_rounds. The
    // answers replaced before do not count towards it.
    ctx->chat().send_user_message("private_1", "一");
    rt.advance(10);
    EXPECT_EQ(model.summary_prompts.size(), 1u);  // the fourth message
    // Deleting what the summary covered leaves the summary as it was.
    rt.advance(10);
    const std::string summary = ctx->summary().get_latest_rollup("private_1");
    ASSERT_FALSE(summary.empty());
    // Id 1 is the user's first line, one of the four messages just summarised.
    EXPECT_FALSE(ctx->chat().delete_message("private_1", 1).empty());
    EXPECT_EQ(ctx->summary().get_latest_rollup("private_1"), summary);
}

TEST_F(TurnsTest, AFailedRegenerationKeepsTheAnswerAndRetriesAsARegeneration) {
    start();
    add_private_chat(2);
    // An empty reply counts as a failure. The four of them outlast the service's own attempts: had
    // it asked once more, 乙 would have come and no failure would be reported.
    model.replies = {"甲", "", "", "", "", "乙"};
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(10);
    ctx->chat().regenerate("private_2");
    rt.advance(60);
    ASSERT_TRUE(ctx->chat().reply_failure("private_2"));
    // The old answer stays in place until a new one has really arrived.
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"U:你好", "2:甲"}));
    // Sets the queue anew, so the retry gets 乙 however many empty replies were left over.
    model.replies = {"乙"};
    ASSERT_TRUE(ctx->chat().retry_failed_request("private_2"));
    rt.advance(10);
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"U:你好", "2:乙"}));
    // The retry still knows that it was a regeneration: it adds a second answer to the turn
    // instead of a new turn.
    EXPECT_EQ(ctx->chat().last_turn("private_2")->alternatives, 2);
}

TEST_F(TurnsTest, EditingTheLastLineAnswersItAgainAnEarlierOneOnlyChangesIt) {
    start();
    add_private_chat(2);
    model.replies = {"一号", "二号", "改后"};
    ctx->chat().send_user_message("private_2", "第一句");
    rt.advance(10);
    // The ids are now 1 and 3 for the user's lines, 2 and 4 for the answers. The edits below name
    // them by number.
    ctx->chat().send_user_message("private_2", "第二局");
    rt.advance(10);
    ASSERT_EQ(model.chat_prompts.size(), 2u);

    // Earlier: the text only, marked; nothing is asked.
    EXPECT_TRUE(ctx->chat().edit_message("private_2", 1, "第一句话"));
    // Time for a request to go out, so that the unchanged count of prompts means that none was
    // made.
    rt.advance(10);
    EXPECT_EQ(model.chat_prompts.size(), 2u);
    EXPECT_TRUE(messages("private_2")["1"]["edited"]);
    // Unchanged, empty, not the user's or unknown: refused.
    EXPECT_FALSE(ctx->chat().edit_message("private_2", 1, "第一句话"));
    // Spaces alone count as empty.
    EXPECT_FALSE(ctx->chat().edit_message("private_2", 3, "  "));
    EXPECT_FALSE(ctx->chat().edit_message("private_2", 2, "改她的话"));
    EXPECT_FALSE(ctx->chat().edit_message("private_2", 99, "无"));

    // The last: answered again, the fixed line in the prompt, the old answer kept.
    EXPECT_TRUE(ctx->chat().edit_message("private_2", 3, "第二句"));
    rt.advance(10);
    ASSERT_EQ(model.chat_prompts.size(), 3u);
    EXPECT_NE(model.chat_prompts[2].find("博士: 第二句"), std::string::npos);
    EXPECT_EQ(model.chat_prompts[2].find("第二局"), std::string::npos);
    // The first turn keeps its answer 一号 although its question was changed; only the last turn is
    // answered anew.
    EXPECT_EQ(shown("private_2"),
              (std::vector<std::string>{"U:第一句话", "2:一号", "U:第二句", "2:改后"}));
    EXPECT_EQ(ctx->chat().last_turn("private_2")->alternatives, 2);
}

// Changes are shown first and written later. When the write fails, the rows go back to what they
// were and edit_not_saved names the chat, once for each change.
TEST_F(TurnsTest, AChangeThatCannotBeWrittenIsUndoneAndSaidSo) {
    start();
    add_private_chat(2);
    model.replies = {"甲"};
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(10);
    const std::vector<std::string> before{"U:你好", "2:甲"};
    ASSERT_EQ(shown("private_2"), before);
    int said = 0;
    auto c = ctx->chat().edit_not_saved.connect([&](const std::string& id) {
        EXPECT_EQ(id, "private_2");
        ++said;
    });
    // Each change returns whether it was accepted, which delete_message tells by a list of ids
    // that is not empty. The second case needs the rows that the undoing of the first brought
    // back.
    const struct {
        const char* what;
        std::function<bool()> change;
    } cases[] = {
        {"delete", [&] { return !ctx->chat().delete_message("private_2", 2).empty(); }},
        {"edit", [&] { return ctx->chat().edit_message("private_2", 1, "改了"); }},
    };
    for (const auto& k : cases) {
        said = 0;
        {
            test::FullDisk full;
            // Accepted even with the disk full: the failure is only known after the write and
            // comes through the signal, not through this result.
            ASSERT_TRUE(k.change()) << k.what;
            EXPECT_NE(shown("private_2"), before) << k.what;  // seen at once
            // Has to happen while full is alive; after the block the write would succeed and
            // nothing would be undone. The flush follows the write so that its outcome is handled
            // before the checks.
            ctx->database().finish_background_writes();
            rt.flush();
        }
        EXPECT_EQ(said, 1) << k.what;
        EXPECT_EQ(shown("private_2"), before) << k.what;
    }
}

TEST_F(TurnsTest, DeletingTakesTheWholeTurnAndTheChatFollows) {
    start();
    add_private_chat(2);
    model.replies = {"甲[分段]乙[分段]丙", "丁"};
    rt.rng().push_ints({5, 5});
    auto ev = watch();
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(0.5);  // 甲 shown, 乙 and 丙 wait
    // The user's line and all three parts: waiting parts are counted as soon as they are stored.
    EXPECT_EQ(ctx->chat().get_unread_count("private_2"), 4);

    // One part of the turn takes the others with it, also those still waiting.
    const auto gone = ctx->chat().delete_message("private_2", 3);
    // Id 3 is 乙, the middle part. The result lists every row that went, so the screen can drop
    // them all.
    EXPECT_EQ(gone, (std::vector<std::int64_t>{2, 3, 4}));
    // Long enough for 乙 and 丙 to have been announced, had they still been waiting.
    rt.advance(20);
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"U:你好"}));
    ASSERT_EQ(ev->received.size(), 2u);  // 你好 and 甲 only
    // 4 less the three deleted rows leaves the user's line. The stored count has to agree, as the
    // next line checks.
    EXPECT_EQ(ctx->chat().get_unread_count("private_2"), 1);
    EXPECT_EQ(chats()["private_2"]["unread"], 1);
    // The chat's last line falls back to the newest row left.
    EXPECT_EQ(ctx->database().message_digest("private_2").latest_visible["content"], "你好");

    // A user's line goes alone; ids are not given again.
    ctx->chat().send_user_message("private_2", "在吗");
    rt.advance(10);
    // Deleting a question does not take an answer with it, unlike deleting part of an answer.
    EXPECT_EQ(ctx->chat().delete_message("private_2", 1), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"U:在吗", "2:丁"}));
    // 在吗 got id 5 although 2, 3 and 4 were free by then.
    EXPECT_TRUE(messages("private_2").contains("5"));
    // An unknown id deletes nothing and gives an empty list.
    EXPECT_TRUE(ctx->chat().delete_message("private_2", 42).empty());

    // The search index follows: a deleted line is no longer found, an edited one by its new text.
    EXPECT_TRUE(ctx->chat().edit_message("private_2", 5, "在吗星图"));
    rt.advance(10);
    // The search answers through a callback, so virtual time moves in steps of 0.1 s until it has
    // come, for at most 10 s.
    auto find = [&](const std::string& q) {
        std::vector<std::int64_t> ids;
        bool done = false;
        ctx->search().find_in_chat("private_2", q, [&](std::vector<std::int64_t> v) {
            ids = std::move(v);
            done = true;
        });
        for (int i = 0; i < 100 && !done; ++i) rt.advance(0.1);
        return ids;
    };
    EXPECT_TRUE(find("你好").empty());
    EXPECT_TRUE(find("甲").empty());
    // 星图 is only in the edited text, so finding id 5 shows that the index took the new wording.
    EXPECT_EQ(find("星图"), (std::vector<std::int64_t>{5}));
}

TEST_F(TurnsTest, ExportsAndBackupsKeepTheOtherAnswers) {
    start();
    add_private_chat(2);
    model.replies = {"甲[分段]乙", "丙"};
    ctx->chat().send_user_message("private_2", "你好");
    rt.advance(10);
    ctx->chat().regenerate("private_2");
    rt.advance(10);
    const auto file = data.path() / "out.txt";
    // An empty string means success; anything else is the error. Without the third argument only
    // the answer shown is written, so 甲 must be missing.
    ASSERT_EQ(ctx->backup().export_chat("private_2", file), "");
    std::string text = read_file(file).value_or("");
    EXPECT_NE(text.find("：丙"), std::string::npos);
    EXPECT_EQ(text.find("甲"), std::string::npos);
    ASSERT_EQ(ctx->backup().export_chat("private_2", file, true), "");
    text = read_file(file).value_or("");
    EXPECT_NE(text.find("：丙"), std::string::npos);
    // The count starts at 1 here: 1/2 is the first of two answers, with its parts 甲 and 乙 joined
    // by a slash.
    EXPECT_NE(text.find("（另一个回答 1/2：甲 / 乙）"), std::string::npos);
    ASSERT_EQ(ctx->backup().export_chat("private_2", data.path() / "out.html", true), "");
    EXPECT_NE(read_file(data.path() / "out.html").value_or("").find("另一个回答 1/2"),
              std::string::npos);
}

TEST_F(TurnsTest, StartingOverPutsTheConversationAsideAndARestoreBringsItBack) {
    start();
    add_private_chat(2);
    model.replies = {"甲[分段]乙", "丙"};
    ctx->chat().send_user_message("private_2", "Hello 星图");
    rt.advance(10);
    ctx->chat().regenerate("private_2");
    rt.advance(10);
    // The whole table, other answers included, to compare with after the restore.
    const json before = messages("private_2");

    ASSERT_TRUE(ctx->chat().start_new_conversation("private_2", "  又见面了。 "));
    // The greeting is stored as the operator's own line, without the spaces around it.
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"2:又见面了。"}));
    auto archived = ctx->chat().archived_conversations("private_2");
    ASSERT_EQ(archived.size(), 1u);
    // The question and the answer shown. The replaced answer of two parts is kept in the archive
    // but not counted.
    EXPECT_EQ(archived[0].count, 2);
    EXPECT_EQ(archived[0].last_line, "丙");
    // The stored line has "Hello": archives are searched without regard to case.
    EXPECT_EQ(ctx->chat().search_archives("private_2", "hello"),
              (std::vector<std::int64_t>{archived[0].id}));
    EXPECT_TRUE(ctx->chat().search_archives("private_2", "月亮").empty());
    // The greeting's id comes after every id the old conversation gave.
    EXPECT_GT(js::get_int(messages("private_2").begin().value(), "id"), 2);

    // Restored whole, answers and all; the greeting's conversation goes aside in its place.
    ASSERT_TRUE(ctx->chat().restore_conversation("private_2", archived[0].id));
    EXPECT_EQ(messages("private_2"), before);
    EXPECT_EQ(ctx->chat().last_turn("private_2")->alternatives, 2);
    archived = ctx->chat().archived_conversations("private_2");
    // Still one: the restored conversation left the archive as the greeting's entered it.
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(archived[0].last_line, "又见面了。");
    EXPECT_FALSE(ctx->chat().restore_conversation("private_2", 99));
    EXPECT_FALSE(ctx->chat().start_new_conversation("private_9", ""));  // no such chat

    // A backup holds the archive and the other answers.
    std::optional<std::string> result;
    // The callback gives "" on success, so the optional is what tells "finished" from "not yet";
    // if the 30 seconds run out, the check below reads "no answer".
    ctx->backup().backup_now([&](const std::string& e) { result = e; });
    rt.run_until([&] { return result.has_value(); }, 30);
    ASSERT_EQ(result.value_or("no answer"), "");
    const auto backups = ctx->backup().list_backups();
    ASSERT_FALSE(backups.empty());
    TempDir unpacked;
    const UnpackResult r = unpack_zip(backups.front().path, unpacked.path(), UnpackLimits{});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.files.contains("data/archives/private_2.json"));
    // The key in the unpacked chat file shows that the answers not shown are saved along with the
    // rows.
    EXPECT_NE(read_file(unpacked.path() / "data/messages_chat_private_2.json")
                  .value_or("")
                  .find("\"alternatives\""),
              std::string::npos);
}

// Rows stored before turns were marked: an answer is its first row and the delayed parts after it.
TEST_F(TurnsTest, OlderRowsFormTurnsByTheirDelayedParts) {
    // Type and sender go together: 'u' gives sender 0, anything else operator 2. The time grows
    // with the id, so both give the same order.
    auto row = [](int id, const char* type, const char* text, bool delayed) {
        return json{
            {"id", id},        {"sender_type", type},      {"sender_id", type[0] == 'u' ? 0 : 2},
            {"content", text}, {"timestamp", 1000.0 + id}, {"is_delayed", delayed}};
    };
    json table = json::object();
    for (const json& m : {row(1, "user", "早", false), row(2, "operator", "甲", false),
                          row(3, "operator", "乙", true), row(4, "operator", "丙", false),
                          row(5, "operator", "丁", true)})
        table[std::to_string(js::get_int(m, "id"))] = m;
    // Written before start(), as rows already on disk, and without any mark of a turn.
    data.write("data/messages_chat_private_2.json", js::dump_table(table));
    start();
    add_private_chat(2);
    // Rows 2 to 5 all come from the operator with no question between them, so only is_delayed
    // divides them: 4 is not delayed and begins a turn, 5 is and joins it.
    EXPECT_EQ(ctx->chat().last_turn("private_2")->ids, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(ctx->chat().turn_of("private_2", 2)->ids, (std::vector<std::int64_t>{2, 3}));
    // Deleting by the delayed part takes its first row too, and stops before row 4.
    EXPECT_EQ(ctx->chat().delete_message("private_2", 3), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(shown("private_2"), (std::vector<std::string>{"U:早", "2:丙", "2:丁"}));
}

}  // namespace
}  // namespace ql::test
