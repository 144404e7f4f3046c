// A scripted day of real use, run under the file-system recorder: the whole service graph on the
// real Qt runtime against the loopback mock provider, with chats, a recall, a new day's work, a
// backup, a card import and a restore. Every message the app announces as stored is marked in
// the recorder's log at that moment, so a crash state knows which messages it must still hold.
//
//   crash_session <data root> <base copy> [rounds]   (0: one short round without a new day)
//
// The root is copied to <base copy> right before the first recorded call ("base" mark).

#include <dlfcn.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app_context.h"
#include "app/qt_runtime.h"
#include "backup/backup_service.h"
#include "core/assets.h"
#include "core/calendar.h"
#include "store/database.h"
#include "tests/mock_provider/mock_provider.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

void mark(const std::string& text) {
    using Fn = void (*)(const char*);
    static const auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "crash_rec_mark"));
    if (fn) fn(text.c_str());
}

class NoImages final : public ImageCodec {
public:
    std::optional<std::string> square_png(std::string_view, int) override { return std::nullopt; }
};

struct Session {
    fs::path root;
    MockProvider mock;
    std::unique_ptr<QtRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;
    Connections connections;
    bool restarted = false;

    void announce(const std::string& chat, const json& m) {
        mark(json{{"k", "stored"},
                  {"chat", chat},
                  {"id", js::get_int(m, "id", 0)},
                  {"content", js::get_string(m, "content")}}
                 .dump());
    }

    void open() {
        rt = std::make_unique<QtRuntime>();
        audio = std::make_unique<FakeAudio>(*rt, 0.01);
        // The app's own start path: a checked restore is put in place before any service runs.
        BackupService::apply_pending_restore(root);
        ctx = std::make_unique<AppContext>(*rt, AppPaths{root, source_dir()}, *audio,
                                           AppPeers::all_at(mock.base_url()));
        connections += ctx->chat().message_received.connect(
            [this](const std::string& chat, const Message& m) { announce(chat, m.to_json()); });
        ctx->backup().set_restart_handler([this] { restarted = true; });
        ctx->start();
    }
    void close() {
        connections = {};
        rt->shutdown();
        ctx.reset();
        audio.reset();
        rt.reset();
    }
    void settle(int ms = 300) {
        wait_until([] { return false; }, ms);
        wait_until([this] { return rt->qt_http().in_flight() == 0; }, 10000);
    }
    // Every row of a chat, id -> content: what a redo leaves whole before or after it.
    json rows_of(const std::string& chat) {
        json rows = json::object();
        const json all = ctx->database().load_messages(chat);
        for (const auto& [id, m] : all.items()) rows[id] = js::get_string(m, "content");
        return rows;
    }
    void redo(const std::string& chat, const std::function<void()>& change, bool archive = false) {
        mark(
            json{{"k", "redo_begin"}, {"chat", chat}, {"rows", rows_of(chat)}, {"archive", archive}}
                .dump());
        change();
        wait_until([&] { return !ctx->chat().has_pending_request(chat); }, 10000);
        settle(100);
        mark(json{{"k", "redo_end"}, {"chat", chat}, {"rows", rows_of(chat)}}.dump());
    }
    // A new answer, an edit of the last line (answered again) and a deletion.
    void redo_round(const std::string& n) {
        mock.push(MockAnswer::chat_text("重新想了想" + n + "[分段]还是去吧"));
        redo("private_2", [&] { ctx->chat().regenerate("private_2"); });
        std::int64_t last_line = 0;
        const json all = ctx->database().load_messages("private_2");
        for (const auto& [id, m] : all.items()) {
            if (js::get_string(m, "sender_type") == "user")
                last_line = std::max(last_line, js::get_int(m, "id", 0));
        }
        mock.push(MockAnswer::chat_text("改过之后的回答" + n));
        redo("private_2",
             [&] { ctx->chat().edit_message("private_2", last_line, "改过的话" + n); });
        redo("chat_1", [&] {
            ctx->chat().delete_message("chat_1", ctx->database().message_digest("chat_1").max_id);
        });
        // Starting over and back again: each conversation stays in the chat or in its archive.
        redo(
            "private_2", [&] { ctx->chat().start_new_conversation("private_2", "重新开始" + n); },
            true);
        redo(
            "private_2",
            [&] {
                const auto archived = ctx->chat().archived_conversations("private_2");
                if (!archived.empty())
                    ctx->chat().restore_conversation("private_2", archived[0].id);
            },
            true);
    }
    // Sends a line and waits for `replies` stored answers.
    void say(const std::string& chat, const std::string& text, std::int64_t replies = 1) {
        const std::int64_t expect = ctx->database().message_digest(chat).count + 1 + replies;
        ctx->chat().send_user_message(chat, text);
        wait_until([&] { return ctx->database().message_digest(chat).count >= expect; }, 10000);
        settle(100);
    }
};

int run(const fs::path& root, const fs::path& base, int rounds) {
    Session s;
    s.root = root;
    const double now = QtRuntime().now();
    TempDir outside;
    // A first start on a new machine: the root is empty, and even the settings the session
    // needs (the loopback provider) go through the store's own writes.
    fs::create_directories(root);
    fs::copy(root, base, fs::copy_options::recursive);
    mark("base " + root.string());
    {
        QtRuntime rt;
        Assets assets{source_dir()};
        Database db(rt, root, assets);
        db.start();
        db.save_table(
            "settings.json",
            json{{"api_key", "sk-crash-key"},
                 {"model_provider", "自填"},
                 {"custom_api_base", s.mock.base_url() + "/v1"},
                 {"max_rounds", 6},
                 {"last_daily_date", calendar::local_date_number(now, rt.local_offset(now))}});
        // A feed in use: a new user's first posts would take the answers meant for the chats.
        db.save_table("dynamics.json", json{{"1",
                                             {{"id", 1},
                                              {"operator_id", 0},
                                              {"content", "登上青鸾号的第一天。"},
                                              {"timestamp", now - 86400.0},
                                              {"likes", json::array()}}}});
    }

    s.mock.set_default(MockAnswer::chat_text("好的，我记下了。"));
    s.open();
    s.settle(500);
    s.ctx->chat().open_private_chat(2);
    s.ctx->chat().open_private_chat(3);
    s.settle(100);
    // Each round: private and group turns, a recall; past the first, a new day's work too.
    for (int round = 0; round < std::max(rounds, 1); ++round) {
        const std::string n = std::to_string(round + 1);
        s.say("private_2", "你好呀" + n);
        s.mock.push(MockAnswer::chat_text("引擎修好了" + n + "[分段]要来看看吗"));
        s.say("private_2", "今天忙什么", 2);
        s.mock.push(MockAnswer::chat_text(R"([{"speaker": "莫洛", "message": "晚上好"},)"
                                          R"( {"speaker": "伊瑟拉", "message": "来啦"}])"));
        s.say("chat_1", "大家晚上好" + n, 2);
        const std::int64_t last = s.ctx->database().message_digest("private_2").max_id;
        s.ctx->chat().revoke_message("private_2", last - 2);
        s.settle(100);
        if (round == 0) s.redo_round(n);
        if (rounds == 0) break;
        s.say("private_3", "在吗" + n);
        // A new day: the daily task runs at the next tick (summaries, impressions, posts).
        s.ctx->settings().set_setting("last_daily_date", 20200101 + round);
        s.settle(2500);
        s.say("private_2", "早上好" + n);
    }

    // A backup, then a card import.
    bool done = false;
    s.ctx->backup().backup_now([&](const std::string&) { done = true; });
    wait_until([&] { return done; }, 20000);
    // A flat (first-generation) card: the import's file calls are the same for every kind.
    const std::string card =
        json{{"name", "旅人"}, {"description", "雨夜的旅人"}, {"first_mes", "你好，{{user}}。"}}
            .dump();
    const fs::path card_file = outside.write("card.json", card);
    NoImages images;
    const CardImportResult imported = s.ctx->cards().import_card(
        s.ctx->cards().read_card(card_file), CardImportMode::New, images);
    if (!imported.error.empty()) std::fprintf(stderr, "card: %s\n", imported.error.c_str());
    s.settle(200);
    s.say("private_2", "备份之后");

    // A restore of that backup: checked, then put in place by the next start.
    fs::path archive;
    for (const auto& e : fs::directory_iterator(root / "backups")) {
        if (e.path().extension() == ".zip") archive = e.path();
    }
    const fs::path copy = outside.path() / "restore.zip";
    fs::copy_file(archive, copy);
    mark(json{{"k", "restore_begin"}}.dump());
    done = false;
    s.ctx->backup().restore(copy, [&](const std::string& e) {
        if (!e.empty()) std::fprintf(stderr, "restore: %s\n", e.c_str());
        done = true;
    });
    wait_until([&] { return done && s.restarted; }, 20000);
    s.close();
    s.open();
    mark(json{{"k", "restore_end"}}.dump());
    // What the restored data holds is what is stored now.
    for (const auto& e : fs::directory_iterator(s.ctx->database().data_dir())) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("messages_chat_") || e.path().extension() != ".json") continue;
        const std::string chat = name.substr(14, name.size() - 14 - 5);
        const json all = s.ctx->database().load_messages(chat);
        for (const auto& [id, m] : all.items()) s.announce(chat, m);
    }
    s.settle(300);
    s.say("private_2", "恢复之后");
    s.close();
    return 0;
}

}  // namespace
}  // namespace ql::test

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: crash_session <data root> <base copy> [rounds]\n");
        return 2;
    }
    return ql::test::run(argv[1], argv[2], argc > 3 ? std::atoi(argv[3]) : 1);
}
