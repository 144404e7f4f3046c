// Pictures of the user through the real services on virtual time: where their files go, which
// references are ever opened, what each model kind is sent, what a chat's clearing removes, and
// how backups, restore and the chat export carry them.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <set>

#include "backup/chat_export.h"
#include "chat/message_preview.h"
#include "media/media_store.h"
#include "tests/chat/chat_fixture.h"
#include "tests/support/zip_reader.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Bytes that stand for an encoded picture: the services never decode them.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "photo-of-a-cat" +
                          std::string("\0\x01\x02\xFE", 4) + std::string("\xFF\xD9", 2);
// Holds different bytes from kJpeg, so a test that reads both files back notices if the picture
// and its thumbnail were swapped or one was saved twice.
const std::string kThumb = std::string("\xFF\xD8", 2) + "small" + std::string("\xFF\xD9", 2);

// Bits gather in `acc` and leave six at a time from the top of those not yet written; `bits`
// counts what is still owed. One byte "M" (0x4D, 01001101) gives 010011 = 19, "T", and leaves 01;
// padded to 010000 = 16 that is "Q", and two "=" fill the group: "TQ==".
std::string standard_base64(const std::string& in) {
    // Written out independently of the app's encoder, so a wrong encoder cannot agree with it.
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    // The loop variable must be unsigned: the pictures hold bytes such as 0xFF, and a negative
    // char would be widened with ones that overwrite the bits already in `acc`.
    for (unsigned char c : in) {
        // `acc` is never cleared. At most 4 bits wait when a byte comes in, so 12 are live at
        // once; older ones drift up and fall off the 32-bit end, and the mask of 63 hides them
        // until then.
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            out += a[(acc >> (bits - 6)) & 63];
            bits -= 6;
        }
    }
    // Two or four bits are left when the length is not a multiple of three; zeros are added on
    // their right to make a last digit. An exact multiple leaves nothing, and empty input gives an
    // empty string.
    if (bits > 0) out += a[(acc << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

TEST(MediaPaths, OnlyReferencesTheAppMakesInsideTheMediaFolderResolve) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    dir.write("data/media/private_2/a.jpg", "x");
    dir.write("outside/secret.txt", "secret");
    fs::create_directories(data / "media" / "private_3");
    // The link itself lies inside the media folder and its name is plain, so a check of the
    // reference's text alone would accept it; only following it on disk shows that it leads out.
    fs::create_symlink(dir.path() / "outside", data / "media" / "private_3" / "link");
    struct Case {
        std::string reference;
        bool resolves;
    };
    // The entry with a zero byte gives its length, 12, by hand: built from the bare literal, the
    // string would end at "media/a" and test another reference.
    const std::vector<Case> cases = {
        {"media/private_2/a.jpg", true},
        {"media/voice/rec_1.wav", true},  // need not exist yet
        {"media/chat_1735000000.123456/b_thumb.png", true},
        {"../x", false},
        {"media/../settings.json", false},
        {"media/private_2/../../settings.json", false},
        {"media/./private_2/a.jpg", false},
        {"/etc/passwd", false},
        {"media//a.jpg", false},
        {"media/", false},
        {"media", false},
        {"data/media/private_2/a.jpg", false},
        {"media\\private_2\\a.jpg", false},
        {std::string("media/a\0.jpg", 12), false},
        {"media/private_2/照片.jpg", false},
        {"media/private_3/link/secret.txt", false},  // a symlink out of the folder
        {"media/" + std::string(300, 'a'), false},
    };
    for (const auto& c : cases) {
        // Names the reference in a failure, since the loop's expectation reads the same for every
        // case.
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(media::resolve(data, c.reference).has_value(), c.resolves);
    }
    // Refused references are neither read nor removed.
    EXPECT_FALSE(media::read(data, "media/private_3/link/secret.txt", 1 << 20));
    // The good reference stands last on purpose: a count of 1 shows that refused ones are passed
    // over without ending the batch or being counted.
    EXPECT_EQ(media::remove_files(data, {"media/private_3/link/secret.txt", "../outside/secret.txt",
                                         "media/private_2/a.jpg"}),
              1u);
    EXPECT_TRUE(fs::exists(dir.path() / "outside" / "secret.txt"));
    EXPECT_FALSE(fs::exists(data / "media" / "private_2" / "a.jpg"));
    // Names the writer would make from outside input are refused before anything is written.
    EXPECT_NE(media::write_picture(data, "../x", "s", "jpg", kJpeg, kThumb).error, "");
    // Each of these calls spoils one argument, first the folder, here the file's name, then the
    // ending, so that an accepted bad value can be traced to its own check.
    EXPECT_NE(media::write_picture(data, "private_2", "../s", "jpg", kJpeg, kThumb).error, "");
    EXPECT_NE(media::write_picture(data, "private_2", "s", "exe", kJpeg, kThumb).error, "");
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(MessagePreview, PicturesAndTheUsersStickersReadAsWhatTheyAre) {
    const json user = {{"sender_type", "user"}};
    // Takes the message by value, so `user` stays as it is from one expectation to the next; a key
    // in `extra` replaces the same key in the copy.
    auto with = [](json m, const json& extra) {
        for (const auto& [k, v] : extra.items()) m[k] = v;
        return m;
    };
    EXPECT_EQ(message_preview(with(user, {{"content", ""}, {"picture", "media/p/a.jpg"}})),
              "[图片]");
    EXPECT_EQ(message_preview(with(user, {{"content", "猫"}, {"picture", "media/p/a.jpg"}})),
              "[图片] 猫");
    // A tag counts as a sticker only when it is the whole message. The next text also starts with
    // "[emoji:" and ends with "]", so looking at the two ends alone would mistake it for one.
    EXPECT_EQ(message_preview(with(user, {{"content", "[emoji:开心]"}})), "[表情]");
    // Typed text that merely holds a tag stays text.
    EXPECT_EQ(message_preview(with(user, {{"content", "[emoji:开心] 哈]"}})), "[emoji:开心] 哈]");
    EXPECT_EQ(message_preview({{"sender_type", "operator"}, {"content", "[emoji:开心]"}}),
              "[emoji:开心]");  // a group's sticker shown as text stays so
}

// Drives a picture through the real chat service: use_model() sets who is asked, send() posts the
// picture and waits, then last_body() shows what the model received and picture_message() what was
// stored.
class PictureChat : public ChatFixture {
protected:
    // The switches are replaced as a whole, so leaving them out also clears those set by an
    // earlier call in the same test.
    void use_model(const std::string& provider, const std::string& model,
                   const json& switches = json::object()) {
        ctx->settings().set_setting("model_provider", provider);
        ctx->settings().set_setting("model_name", model);
        ctx->settings().set_setting(std::string(PICTURE_MODELS_KEY), switches);
    }
    // Sends a picture and waits until the model was asked about it.
    std::string send(const std::string& chat_id, const std::string& caption) {
        // Counted before sending, so that the wait below ends on a new request and not on one left
        // from an earlier turn.
        const std::size_t before = rt.net().calls().size();
        std::optional<std::string> result;
        ctx->chat().send_user_picture(chat_id, {kJpeg, kThumb, "jpg", 1600, 1200}, caption,
                                      [&](std::string error) { result = std::move(error); });
        // Both are needed: the callback tells only whether the picture was accepted, and the
        // model's request may come at another moment. The 5 seconds after it leave time for the
        // answer to arrive.
        rt.run_until([&] { return result.has_value() && rt.net().calls().size() > before; }, 30);
        rt.advance(5);
        // An empty string means the picture was accepted, so a callback that never came must
        // return some text, or the tests would take silence for success.
        return result.value_or("no answer");
    }
    // Needs at least one request to have been made; send() or a check of the count comes first.
    json last_body() { return json::parse(rt.net().calls().back().request.body); }
    // Returns the first picture found, which suits chats that hold one; with none it gives a null
    // value, which callers can tell by is_object().
    json picture_message(const std::string& chat_id) {
        const json all = messages(chat_id);
        for (const auto& [id, m] : all.items()) {
            if (media::has_picture(m)) return m;
        }
        return {};
    }
    fs::path data_dir() { return ctx->database().data_dir(); }
};

TEST_F(PictureChat, APictureIsStoredUnderItsChatAndReachesTheModelInItsOwnTurnOnly) {
    start();
    add_private_chat(2);
    use_model("自填", "gpt-4o-mini");
    model.replies = {"好可爱的猫", "记得它"};
    ASSERT_EQ(send("private_2", "看我的猫"), "");

    const json m = picture_message("private_2");
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(js::get_string(m, "content"), "看我的猫");
    const std::string picture = js::get_string(m, "picture");
    // Both references are relative to the data folder, which is why they are joined to data_dir()
    // before the files are read.
    const std::string thumb = js::get_string(m, "thumb");
    EXPECT_TRUE(picture.starts_with("media/private_2/")) << picture;
    EXPECT_TRUE(thumb.ends_with("_thumb.jpg")) << thumb;
    EXPECT_EQ(read_file(data_dir() / picture).value_or(""), kJpeg);
    EXPECT_EQ(read_file(data_dir() / thumb).value_or(""), kThumb);

    // The chat-completions shape: the turn's text first, then the picture as a data URL.
    const json content = last_body()["messages"][1]["content"];
    ASSERT_TRUE(content.is_array()) << content.dump();
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0]["type"], "text");
    EXPECT_NE(js::get_string(content[0], "text").find("[图片] 看我的猫"), std::string::npos);
    EXPECT_EQ(content[1]["type"], "image_url");
    EXPECT_EQ(content[1]["image_url"]["url"], "data:image/jpeg;base64," + standard_base64(kJpeg));

    // The next turn names the earlier picture and does not send it again.
    ctx->chat().send_user_message("private_2", "它叫团子");
    rt.advance(10);
    const json next = last_body()["messages"][1]["content"];
    // Without a picture of its own the turn goes back to a plain string, not to a list with a
    // single text part.
    ASSERT_TRUE(next.is_string()) << next.dump();
    EXPECT_NE(next.get<std::string>().find("博士: [图片] 看我的猫"), std::string::npos);
    EXPECT_EQ(next.get<std::string>().find("base64"), std::string::npos);
}

TEST_F(PictureChat, EachKindGetsThePictureInItsShapeOrThePlaceholder) {
    start();
    add_private_chat(2);
    struct Case {
        std::string provider, model;
        json switches;
        std::string shape;  // "parts", "gemini", "text"
        std::string path;
    };
    ctx->settings().set_setting("max_rounds", 1000);  // no rolling summary in between
    const json off = {{"gpt-4o", false}};
    const json on = {{"my-own-model", true}};
    // Under 自填 the user's switch wins both ways: it turns my-own-model on and gpt-4o off. For
    // deepseek-chat a switch turned on changes nothing, and the picture still goes as words.
    const std::vector<Case> cases = {
        {"智谱AI", "glm-4v-plus", json::object(), "parts", "/api/paas/v4/chat/completions"},
        {"豆包", "doubao-1.5-vision-pro", json::object(), "parts", "/api/v3/chat/completions"},
        {"硅基流动", "Qwen/Qwen2.5-VL-72B-Instruct", json::object(), "parts",
         "/v1/chat/completions"},
        {"Minimax", "MiniMax-VL-01", json::object(), "parts", "/v1/chat/completions"},
        // The native DashScope endpoint has no image part: its compatible mode gets it.
        {"阿里千问", "qwen-vl-max", json::object(), "parts",
         "/compatible-mode/v1/chat/completions"},
        {"Google", "gemini-2.0-flash", json::object(), "gemini", ":generateContent"},
        {"自填", "my-own-model", on, "parts", "/v1/chat/completions"},
        {"自填", "gpt-4o", off, "text", "/v1/chat/completions"},  // switched off by the user
        {"自填", "llama3", json::object(), "text", "/v1/chat/completions"},
        {"DeepSeek", "deepseek-chat", {{"deepseek-chat", true}}, "text", "/chat/completions"},
    };
    // Gemini and DashScope answer in their own shapes; the others in chat-completions.
    rt.net().set_handler(
        [](const HttpRequest& r) -> std::optional<HttpResponse> {
            json out{{"choices", json::array({{{"message", {{"content", "看到了"}}}}})}};
            // The address alone picks the shape. The Qwen case is expected on the compatible-mode
            // path, so it can take the chat-completions answer like the rest.
            if (r.url.find(":generateContent") != std::string::npos) {
                out = {{"candidates",
                        json::array(
                            {{{"content", {{"parts", json::array({{{"text", "看到了"}}})}}}}})}};
            }
            return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
        },
        0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider + " " + c.model);
        use_model(c.provider, c.model, c.switches);
        ASSERT_EQ(send("private_2", "窗外"), "");
        const HttpRequest& req = rt.net().calls().back().request;
        EXPECT_NE(req.url.find(c.path), std::string::npos) << req.url;
        const json body = json::parse(req.body);
        const std::string data = standard_base64(kJpeg);
        if (c.shape == "parts") {
            const json content = body["messages"][1]["content"];
            ASSERT_TRUE(content.is_array()) << req.body.substr(0, 300);
            EXPECT_EQ(content[1]["image_url"]["url"], "data:image/jpeg;base64," + data);
        } else if (c.shape == "gemini") {
            const json parts = body["contents"][0]["parts"];
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_NE(js::get_string(parts[0], "text").find("[图片] 窗外"), std::string::npos);
            // Gemini takes the type and the bare base64 in separate fields, so here the data has
            // no "data:image/jpeg;base64," in front.
            EXPECT_EQ(parts[1]["inline_data"]["mime_type"], "image/jpeg");
            EXPECT_EQ(parts[1]["inline_data"]["data"], data);
        } else {
            // All cases share one chat, so by now its history holds pictures that earlier models
            // were sent. Searching the whole body shows that none of those slips in either.
            EXPECT_EQ(req.body.find("base64"), std::string::npos);
            EXPECT_NE(req.body.find("[图片] 窗外"), std::string::npos);
        }
    }
}

TEST_F(PictureChat, AModelThatCannotSeeIsNamedToTheUserOnce) {
    start();
    add_private_chat(2);
    add_private_chat(3);
    use_model("DeepSeek", "deepseek-chat");
    std::vector<std::string> told;
    Connection c = ctx->chat().pictures_unseen.connect(
        [&](const std::string& chat, const std::string& m) { told.push_back(chat + " " + m); });
    model.fallback_reply = "嗯";
    ASSERT_EQ(send("private_2", ""), "");
    ASSERT_EQ(send("private_3", "再一张"), "");
    // Two pictures in two chats gave one notice: it is kept per model, not per chat.
    EXPECT_EQ(told, std::vector<std::string>{"private_2 deepseek-chat"});
    // Both still reached the model, as words.
    EXPECT_NE(rt.net().calls().back().request.body.find("[图片] 再一张"), std::string::npos);
    use_model("DeepSeek", "deepseek-reasoner");
    ASSERT_EQ(send("private_2", ""), "");
    // private_2 was told before, yet a new model name brings a second notice.
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(PictureChat, AFailedTurnIsSentAgainWithItsPicture) {
    start();
    add_private_chat(2);
    use_model("自填", "gpt-4o");
    model.fallback_reply = "";  // every attempt refused
    // Accepting the picture and getting a reply are separate: send() reports success although the
    // model refuses, and the failure shows up later in reply_failure().
    ASSERT_EQ(send("private_2", "这个"), "");
    rt.advance(60);
    ASSERT_TRUE(ctx->chat().reply_failure("private_2"));
    model.fallback_reply = "收到";
    const std::size_t before = rt.net().calls().size();
    ASSERT_TRUE(ctx->chat().retry_failed_request("private_2"));
    rt.advance(5);
    // The refused requests carried the picture too, so without proof of a new one the search below
    // could match an old body.
    ASSERT_GT(rt.net().calls().size(), before);
    EXPECT_NE(rt.net().calls().back().request.body.find(standard_base64(kJpeg)), std::string::npos);
}

TEST_F(PictureChat, ClearingAChatRemovesItsPicturesAndRecordingsAndNothingElse) {
    start();
    add_private_chat(2);
    add_private_chat(3);
    use_model("自填", "gpt-4o");
    model.fallback_reply = "嗯";
    ASSERT_EQ(send("private_2", "一"), "");
    ASSERT_EQ(send("private_3", "二"), "");
    const std::string kept = js::get_string(picture_message("private_3"), "picture");
    const std::string gone = js::get_string(picture_message("private_2"), "picture");
    // A recording of the user in the chat, and one that a hand-edited message points outside.
    const fs::path rec = data.write("data/media/voice/rec_1.ogg", "ogg");
    // Sits exactly where "media/../../keep.txt" leads from the data folder, so removing by a
    // simple join of the paths would delete it.
    const fs::path outside = data.write("keep.txt", "keep");
    ctx->database().save_messages("private_2", {{{"id", 900},
                                                 {"sender_type", "user"},
                                                 {"content", ""},
                                                 {"audio", "media/voice/rec_1.ogg"},
                                                 {"timestamp", rt.now()}},
                                                {{"id", 901},
                                                 {"sender_type", "user"},
                                                 {"content", ""},
                                                 {"picture", "media/../../keep.txt"},
                                                 {"timestamp", rt.now()}}});

    ctx->chat().clear_history("private_2");
    rt.flush();
    EXPECT_FALSE(fs::exists(data_dir() / gone));
    // The chat's folder goes as well, not just the files in it.
    EXPECT_FALSE(fs::exists(data_dir() / "media/private_2"));
    EXPECT_FALSE(fs::exists(rec));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(data_dir() / kept));

    // Deleting one message takes its picture with it.
    const json shown = picture_message("private_3");
    ASSERT_FALSE(ctx->chat().delete_message("private_3", js::get_int(shown, "id", 0)).empty());
    rt.flush();
    EXPECT_FALSE(fs::exists(data_dir() / kept));
}

TEST_F(PictureChat, BackupRestoreAndExportCarryThePictures) {
    start();
    add_private_chat(2);
    use_model("自填", "gpt-4o");
    model.fallback_reply = "嗯";
    // The caption holds markup so that the two exports must differ: escaped in the HTML page,
    // unchanged in the text.
    ASSERT_EQ(send("private_2", "猫<b>"), "");
    const json m = picture_message("private_2");
    const std::string picture = js::get_string(m, "picture");
    const std::string thumb = js::get_string(m, "thumb");

    std::optional<std::string> result;
    ctx->backup().backup_now([&](const std::string& e) { result = e; });
    rt.run_until([&] { return result.has_value(); }, 30);
    ASSERT_EQ(result.value_or("no answer"), "");
    fs::path archive;
    for (const auto& e : fs::directory_iterator(data.path() / "backups")) {
        if (e.path().extension() == ".zip") archive = e.path();
    }
    const auto entries = read_zip(archive);
    // Stops the test here if the entry is absent, as at() would throw on it.
    ASSERT_TRUE(entries.contains("data/" + picture));
    EXPECT_EQ(entries.at("data/" + picture), kJpeg);
    EXPECT_EQ(entries.at("data/" + thumb), kThumb);
    std::set<std::string> listed;
    const json manifest = json::parse(entries.at("manifest.json"));
    for (const auto& f : manifest["files"]) listed.insert(f["path"]);
    EXPECT_TRUE(listed.contains("data/" + picture));
    EXPECT_TRUE(listed.contains("data/" + thumb));

    // The HTML page holds the picture itself; the text names it.
    const fs::path html = data.path() / "out" / "chat.html";
    const fs::path txt = data.path() / "out" / "chat.txt";
    fs::create_directories(html.parent_path());
    ASSERT_EQ(ctx->backup().export_chat("private_2", html), "");
    ASSERT_EQ(ctx->backup().export_chat("private_2", txt), "");
    const std::string page = read_file(html).value_or("");
    EXPECT_NE(page.find("src=\"data:image/jpeg;base64," + standard_base64(kJpeg) + "\""),
              std::string::npos);
    EXPECT_NE(page.find("猫&lt;b&gt;"), std::string::npos);
    EXPECT_NE(read_file(txt).value_or("").find("：[图片] 猫<b>\n"), std::string::npos);

    // Restore after the chat (and so its pictures) was cleared.
    ctx->chat().clear_history("private_2");
    rt.flush();
    // If the file were still there, the last checks would pass without any restore.
    ASSERT_FALSE(fs::exists(data_dir() / picture));
    int restarts = 0;
    ctx->backup().set_restart_handler([&] { ++restarts; });
    // Still holds the backup's empty answer; unless cleared, the wait below would end at once and
    // read as a finished restore.
    result.reset();
    ctx->backup().restore(archive, [&](const std::string& e) { result = e; });
    rt.run_until([&] { return result.has_value(); }, 30);
    ASSERT_EQ(result.value_or("no answer"), "");
    // restore() only prepares the change; it is applied with the services closed. From here on
    // paths start from data.path(), since data_dir() needs the context.
    ctx.reset();
    const RestoreApplied applied = BackupService::apply_pending_restore(data.path());
    ASSERT_TRUE(applied.applied) << applied.error;
    EXPECT_EQ(read_file(data.path() / "data" / picture).value_or(""), kJpeg);
    EXPECT_EQ(read_file(data.path() / "data" / thumb).value_or(""), kThumb);
}

TEST_F(PictureChat, TheExportNeverEmbedsAFileOutsideTheMediaFolder) {
    // Has the bytes of a proper picture and lies where the message's reference leads, so only its
    // place can keep it out of the page.
    data.write("data/secret.jpg", kJpeg);
    data.write("data/messages_chat_private_2.json", json{{"1",
                                                          {{"id", 1},
                                                           {"sender_type", "user"},
                                                           {"sender_id", 0},
                                                           {"content", "看"},
                                                           {"picture", "media/../secret.jpg"},
                                                           {"timestamp", 1773547200.0}}}}
                                                        .dump());
    start();
    const fs::path html = data.path() / "chat.html";
    ASSERT_EQ(ctx->backup().export_chat("private_2", html), "");
    const std::string page = read_file(html).value_or("");
    EXPECT_EQ(page.find("base64"), std::string::npos);
    // The message is still exported, with the placeholder in place of the picture.
    EXPECT_NE(page.find("[图片]"), std::string::npos);
}

}  // namespace
}  // namespace ql::test
