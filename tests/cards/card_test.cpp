// Character cards in and out over a real data directory: cards written here (V1 JSON, V2 PNG,
// V3 PNG with both chunks, iTXt) imported and exported again, duplicates, and every kind of
// broken or hostile file, refused in plain words with nothing stored.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <fstream>

#include "app/app_context.h"
#include "cards/base64.h"
#include "cards/png_chunks.h"
#include "core/text.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "ui/widgets/image_codec.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// PNG stores its integers with the highest byte first. 300u << 20 is 0x12C00000 and becomes the
// bytes 12 C0 00 00; each cast keeps just the low eight bits.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Builds a PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data, so five bytes of data declare 5 and make a chunk of 17 bytes.
std::string chunk(const std::string& type, const std::string& data) {
    // With a null buffer crc32 returns its starting value, which the second call then carries on
    // from.
    uLong crc = crc32(0L, Z_NULL, 0);
    const std::string both = type + data;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + both +
           be32(static_cast<std::uint32_t>(crc));
}

// A PNG portrait of w x h: the top half red, the bottom half blue.
std::string portrait(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // With h = 90, rows 0 to 44 are red and 45 to 89 blue. The avatar checks read these two
    // colours back.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? qRgb(220, 0, 0) : qRgb(0, 0, 220));
    }
    QByteArray out;
    // The buffer writes straight into out, so the PNG is complete there once save() returns.
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out.toStdString();
}

// `png` with `extra` chunks placed right before IEND.
std::string with_chunks(const std::string& png, const std::string& extra) {
    // IEND has no data and is 12 bytes long: four each for length, type and CRC. The cut is right
    // only for a PNG that ends with IEND, as the ones from portrait() do.
    return png.substr(0, png.size() - 12) + extra + png.substr(png.size() - 12);
}

// The separator is added as a char. As the string literal "\0" it would add nothing, because a C
// string ends at its first zero.
std::string text_chunk(const std::string& keyword, const std::string& text) {
    return chunk("tEXt", keyword + '\0' + text);
}

// An uncompressed iTXt chunk (flag 0, method 0, no language, no translated keyword).
std::string itxt_chunk(const std::string& keyword, const std::string& text) {
    // The length 5 is given for the same reason. The zeros are, in order, the end of the keyword,
    // the compression flag, the method, the end of the empty language and the end of the empty
    // translated keyword.
    return chunk("iTXt", keyword + std::string("\0\0\0\0\0", 5) + text);
}

// What a card's writer put in the extensions: key order, floats, scripts and nesting to keep.
const ordered kExtensions = ordered::parse(
    R"({"zeta": 1, "alpha": {"depth_prompt": {"prompt": "记住 <b>这个</b>", "depth": 4},
        "weights": [0.1, 1e-7, -3]}, "fav": true, "world": "エルフの森 🌲"})");

// The fields shared by all three versions. They mix both placeholder styles and several spellings,
// hold a real HTML tag that must survive, and give talkativeness as a string, which the import
// must still read as a number. The ordered type keeps the keys as written here.
ordered card_data(const std::string& name) {
    return ordered{{"name", name},
                   {"description", "{{char}}是{{user}}在雨夜遇见的旅人。<i>不是标签</i>"},
                   {"personality", "安静，<BOT>说话很慢"},
                   {"scenario", "{{USER}}推开了酒馆的门"},
                   {"first_mes", "*抬头* 你好，{{User}}。我是{{Char}}。"},
                   {"mes_example", "<START>\n{{user}}: 你是谁？\n{{char}}: 一个过路人。"},
                   {"creator", "卡片作者"},
                   {"talkativeness", "0.8"},
                   {"tags", {"奇幻", "旅人"}},
                   {"alternate_greetings", {"又见面了"}},
                   {"extensions", kExtensions}};
}

// V1 has the fields at the top level, with no spec and no data object around them.
std::string v1_json(const std::string& name) { return card_data(name).dump(); }
std::string v2_json(const std::string& name) {
    return ordered{{"spec", "chara_card_v2"}, {"spec_version", "2.0"}, {"data", card_data(name)}}
        .dump();
}
// Adds fields that V2 does not have. The export test uses them to see that they come back in the
// V3 chunk and that group_only_greetings stays out of the V2 one.
std::string v3_json(const std::string& name) {
    ordered data = card_data(name);
    data["nickname"] = "旅人";
    data["group_only_greetings"] = {"大家好"};
    data["creation_date"] = 1700000000;
    return ordered{{"spec", "chara_card_v3"}, {"spec_version", "3.0"}, {"data", data}}.dump();
}

// Fixture with a whole app on a temporary data directory. Cards go in through read() and
// import_card(), and the results are checked in the stored tables and files, not in what the UI
// would show.
class CardTest : public ::testing::Test {
protected:
    TempDir data;
    std::unique_ptr<TestRuntime> rt;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<AppContext> ctx;
    QtImageCodec images;

    void SetUp() override {
        // The nickname is what {{user}} turns into. It has to be on disk before the context
        // starts.
        data.write("data/user.json", R"({"nickname": "博士"})");
        rt = std::make_unique<TestRuntime>();
        audio = std::make_unique<FakeAudio>(*rt);
        rt->frame([&] {
            ctx = std::make_unique<AppContext>(*rt, AppPaths{data.path(), source_dir()}, *audio);
            ctx->start();
        });
    }
    void TearDown() override {
        // The context was given references to audio and runtime, so it goes first and the runtime
        // last.
        ctx.reset();
        audio.reset();
        rt.reset();
    }

    // Puts the file in in/, next to data/ and not inside it, so the input itself never shows up in
    // a data_table() comparison.
    CardRead read(const std::string& file, const std::string& bytes) {
        return ctx->cards().read_card(data.write("in/" + file, bytes));
    }
    // Loads the table anew on each call, so a test sees what was stored last. Ids are text keys in
    // it.
    json op(std::int64_t id) {
        return ctx->database().load_table(OPERATORS_FILE)[std::to_string(id)];
    }
    // A snapshot of every file the app stores. Two equal snapshots mean that nothing was added,
    // removed or rewritten with other content.
    json data_table() { return tree_of(data.path() / "data"); }
    // Maps each relative path to the file's full content. Directories are not recorded, so an
    // empty new folder makes no difference.
    static json tree_of(const fs::path& root) {
        json out = json::object();
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_regular_file())
                out[e.path().lexically_relative(root).string()] = *read_file(e.path());
        }
        return out;
    }
};

TEST_F(CardTest, CardsImportAsOperatorsAndExportWithEverythingTheyHad) {
    const std::string png = portrait(60, 90);
    // One row per card form: the file to read, the version it must be recognised as, and whether
    // it brings a picture for the avatar.
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        int version;
        bool has_portrait;
    };
    // The V1 file begins with a UTF-8 byte order mark, which the reader has to step over. The two
    // chunks of the V3 file carry different names, so a reader that picks the wrong one is caught
    // by the name check.
    const std::vector<Case> cases = {
        {"V1 JSON", "v1.json", "\xEF\xBB\xBF" + v1_json("洛伦"), 1, false},
        {"V2 PNG", "v2.png", with_chunks(png, text_chunk("chara", base64::encode(v2_json("洛伦")))),
         2, true},
        // The V3 chunk wins over the V2 one an older writer left beside it.
        {"V3 PNG with both chunks", "v3.png",
         with_chunks(png, text_chunk("chara", base64::encode(v2_json("旧的名字"))) +
                              text_chunk("ccv3", base64::encode(v3_json("洛伦")))),
         3, true},
        {"V2 in iTXt", "itxt.png",
         with_chunks(png, itxt_chunk("chara", base64::encode(v2_json("洛伦")))), 2, true},
    };
    // All rows go into the same app as new cards, so the same character is imported four times and
    // each import must stand on its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardRead r = read(c.file, c.bytes);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.card.version, c.version);
        EXPECT_EQ(r.card.name, "洛伦");

        const CardImportResult imported = ctx->cards().import_card(r, CardImportMode::New, images);
        ASSERT_EQ(imported.error, "");
        const json o = op(imported.operator_id);
        EXPECT_EQ(o["name"], "洛伦");
        EXPECT_TRUE(js::is_true(o, "is_unlocked"));
        EXPECT_FALSE(js::is_true(o, "auto_dynamic"));
        // The card says "0.8" as text; the operator stores it as a rate.
        EXPECT_DOUBLE_EQ(js::get_double(o, "active_rate", 0), 0.8);
        const std::string persona = js::get_string(o, "private_prompt");
        // Each part comes from another field of the card, so together they show that description,
        // personality, scenario and examples all reach the prompt. The <i> tag stays because only
        // the known placeholders are replaced.
        for (const char* part :
             {"洛伦是博士在雨夜遇见的旅人。<i>不是标签</i>", "安静，洛伦说话很慢",
              "博士推开了酒馆的门", "博士: 你是谁？\n洛伦: 一个过路人。"}) {
            EXPECT_NE(persona.find(part), std::string::npos) << part << "\n" << persona;
        }
        EXPECT_EQ(persona.find("{{"), std::string::npos);
        EXPECT_EQ(persona.find("<BOT>"), std::string::npos);
        // A position of 0 means that the group prompt begins with the filled-in description.
        EXPECT_EQ(js::get_string(o, "group_prompt").find("洛伦是博士"), 0u);

        const json messages = ctx->database().load_messages(imported.chat_id);
        // The first greeting only: the card's alternate greeting must not become a second message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages["1"]["content"], "*抬头* 你好，博士。我是洛伦。");
        EXPECT_EQ(js::to_int(messages["1"]["sender_id"], 0), imported.operator_id);

        // The portrait becomes a square avatar in the data directory, cut from the top.
        EXPECT_EQ(imported.default_avatar, !c.has_portrait);
        const std::string avatar = js::get_string(o, "avatar");
        if (c.has_portrait) {
            ASSERT_TRUE(avatar.starts_with("card_")) << avatar;
            QImage img(
                QString::fromStdString((data.path() / "data" / "avatars" / avatar).string()));
            // The top 60 x 60 of the 60 x 90 portrait changes colour at row 45, which is about row
            // 192 after scaling to 256. Row 40 is therefore well inside the red and row 250 inside
            // the blue.
            ASSERT_EQ(img.size(), QSize(256, 256));
            EXPECT_EQ(QColor(img.pixel(128, 40)).red(), 220);
            EXPECT_EQ(QColor(img.pixel(128, 250)).blue(), 220);
            // The avatar lies in the data directory but has to be found under the same path as the
            // built-in ones.
            EXPECT_TRUE(ctx->assets().exists("assets/avatars/" + avatar));
        } else {
            EXPECT_EQ(avatar, "avatar_default.png");
        }

        // Out again: both chunks, and a new import reads the same fields.
        const fs::path out = data.path() / "out" / (std::string(c.file) + ".card.png");
        fs::create_directories(out.parent_path());
        ASSERT_EQ(ctx->cards().export_card(imported.operator_id, out), "");
        const std::string exported = *read_file(out);
        MemorySource src(exported);
        const PngTextResult chunks = read_png_texts(src, {"chara", "ccv3"}, 1u << 20);
        ASSERT_EQ(chunks.error, "");
        // The V2 text comes first and the V3 text second, which the two parses below rely on.
        ASSERT_EQ(chunks.texts.size(), 2u);
        const ordered v2 = ordered::parse(*base64::decode(chunks.texts[0].text));
        const ordered v3 = ordered::parse(*base64::decode(chunks.texts[1].text));
        EXPECT_EQ(v2["spec"], "chara_card_v2");
        EXPECT_EQ(v3["spec"], "chara_card_v3");
        // A V3-only field may not slip into the V2 chunk, even when the card came in as V3.
        EXPECT_FALSE(v2["data"].contains("group_only_greetings"));
        if (c.version == 3) {
            EXPECT_EQ(v3["data"]["nickname"], "旅人");
        }

        const CardRead back = read_card_bytes(exported);
        ASSERT_EQ(back.error, "");
        // Version 3 for every row, V1 included: the export has both chunks and the reader prefers
        // the V3 one.
        EXPECT_EQ(back.card.version, 3);
        // Compares with the card as it was read, not with the operator's filled-in prompts, so the
        // placeholders must have survived import and export unreplaced. The pairs hold pointers to
        // avoid copying the texts.
        for (auto [mine, theirs] : {std::pair{&back.card.name, &r.card.name},
                                    std::pair{&back.card.description, &r.card.description},
                                    std::pair{&back.card.personality, &r.card.personality},
                                    std::pair{&back.card.scenario, &r.card.scenario},
                                    std::pair{&back.card.first_mes, &r.card.first_mes},
                                    std::pair{&back.card.mes_example, &r.card.mes_example},
                                    std::pair{&back.card.creator, &r.card.creator}}) {
            EXPECT_EQ(*mine, *theirs);
        }
        EXPECT_EQ(back.card.talkativeness, r.card.talkativeness);
        // The extensions come back byte for byte, in the writer's order.
        for (const ordered& card : {v2, v3}) {
            EXPECT_EQ(card["data"]["extensions"].dump(), kExtensions.dump());
        }
        // The raw text of the card is searched too, since a parsed and rewritten copy could have
        // changed order or number format.
        EXPECT_NE(back.card.json_text.find(kExtensions.dump()), std::string::npos);
        EXPECT_TRUE(back.image.has_value());
    }
}

TEST_F(CardTest, PlaceholdersInAnyCaseAndBothStyles) {
    // The third braces case shows the limits: a missing brace, a space inside or an unclosed <BOT
    // leaves the text as it is. In the last one the two placeholders are replaced and the spare
    // brace stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{{char}} and {{user}}", "洛伦 and 博士"},
        {"{{CHAR}}{{User}}{{uSeR}}", "洛伦博士博士"},
        {"<BOT> <bot> <USER> <User>", "洛伦 洛伦 博士 博士"},
        {"{{char} {{ char}} <BOT", "{{char} {{ char}} <BOT"},
        {"{{user}}{{user}}}", "博士博士}"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fill_card_placeholders(in, "洛伦", "博士"), out);
}

TEST_F(CardTest, TheSameCardTwiceIsFoundAndUpdatesInPlace) {
    const std::string bytes =
        with_chunks(portrait(32, 32), text_chunk("chara", base64::encode(v2_json("洛伦"))));
    const CardRead first = read("a.png", bytes);
    // 0 means that no operator came from this card yet.
    EXPECT_EQ(ctx->cards().find_imported(first.card), 0);
    const CardImportResult a = ctx->cards().import_card(first, CardImportMode::New, images);
    ASSERT_EQ(a.error, "");
    // Makes two messages with the greeting. The update must keep both and may not add another
    // greeting.
    ctx->chat().send_user_message(a.chat_id, "我回来了");
    const std::size_t operators = ctx->database().load_table(OPERATORS_FILE).size();

    // Another description, and JSON instead of PNG: the card must still be recognised, so the
    // match can rest neither on the whole content nor on the file.
    ordered changed = ordered::parse(v2_json("洛伦"));
    changed["data"]["description"] = "换了一身衣服的{{char}}";
    const CardRead again = read("b.json", changed.dump());
    ASSERT_EQ(ctx->cards().find_imported(again.card), a.operator_id);
    // Update mode needs the id of the operator to overwrite, here the one find_imported returned.
    const CardImportResult b =
        ctx->cards().import_card(again, CardImportMode::Update, images, a.operator_id);
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.operator_id, a.operator_id);
    // Same number of operators, so the update replaced one and did not add one.
    EXPECT_EQ(ctx->database().load_table(OPERATORS_FILE).size(), operators);
    EXPECT_EQ(js::get_string(op(a.operator_id), "private_prompt").find("换了一身衣服的洛伦"), 0u);
    // The chat stays as it was: no second greeting.
    EXPECT_EQ(ctx->database().load_messages(a.chat_id).size(), 2u);

    // A copy is a second operator with its own chat.
    const CardImportResult copy = ctx->cards().import_card(again, CardImportMode::New, images);
    // New mode makes a second operator even though the card is already known; finding the
    // duplicate is left to the caller.
    EXPECT_NE(copy.operator_id, a.operator_id);
    EXPECT_EQ(ctx->database().load_table(OPERATORS_FILE).size(), operators + 1);
    EXPECT_EQ(ctx->database().load_messages(copy.chat_id).size(), 1u);
}

// An imported operator lost with a damaged operators.json leaves its chat behind: a new character
// does not take its id and, with it, that chat and its messages.
TEST_F(CardTest, ANewCharacterDoesNotTakeTheIdOfAChatThatIsStillThere) {
    const std::string bytes =
        with_chunks(portrait(32, 32), text_chunk("chara", base64::encode(v2_json("洛伦"))));
    const CardImportResult a =
        ctx->cards().import_card(read("a.png", bytes), CardImportMode::New, images);
    ASSERT_EQ(a.error, "");
    ctx->chat().send_user_message(a.chat_id, "我回来了");
    // Removes the operator from its table and nothing else, so its chat and both messages stay
    // stored.
    json ops = ctx->database().load_table(OPERATORS_FILE);
    ops.erase(std::to_string(a.operator_id));
    ctx->database().save_table(OPERATORS_FILE, ops);

    const CardImportResult b =
        ctx->cards().import_card(read("b.png", bytes), CardImportMode::New, images);
    ASSERT_EQ(b.error, "");
    // Going by the operators table alone, the freed id would be given out again. The next one
    // shows that ids still used by a chat are passed over.
    EXPECT_EQ(b.operator_id, a.operator_id + 1);
    EXPECT_EQ(ctx->database().load_messages(b.chat_id).size(), 1u);  // its own greeting only
    EXPECT_EQ(ctx->database().load_messages(a.chat_id).size(), 2u);
}

TEST_F(CardTest, BrokenAndHostileFilesAreRefusedInPlainWordsAndStoreNothing) {
    const std::string png = portrait(16, 16);
    // Balanced brackets, so the JSON is valid and depth is the only ground for refusing it. A
    // parser that recurses without a limit could run out of stack here.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string deep_card = R"({"name": "x", "description": )" + deep + "}";
    // says is a piece of the message that names the reason, so a file refused for the wrong reason
    // fails too.
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        const char* says;
    };
    // The bad UTF-8 comes in two kinds: broken byte sequences, and \xED\xA0\x80, which encodes a
    // surrogate and is not allowed either. The truncated PNG keeps 42 bytes of its text chunk,
    // because the chunk begins 12 bytes before the old end and the cut is 30 bytes after it.
    const std::vector<Case> cases = {
        {"invalid base64", "b64.png", with_chunks(png, text_chunk("chara", "eyJuYW1l!!*&^%")),
         "base64"},
        {"invalid UTF-8 in JSON", "bad.json", "{\"name\": \"\xC3\x28\xFF\"}", "UTF-8"},
        {"invalid UTF-8 in a chunk", "bad.png",
         with_chunks(png, text_chunk("chara", base64::encode("{\"name\": \"\xED\xA0\x80\"}"))),
         "UTF-8"},
        {"JSON nested 10000 deep", "deep.json", deep_card, "嵌套过深"},
        {"nested in a chunk", "deep.png",
         with_chunks(png, text_chunk("chara", base64::encode(deep_card))), "嵌套过深"},
        {"PNG without a card", "plain.png", png, "没有角色卡"},
        {"chunk with a bad CRC", "crc.png",
         [&] {
             std::string c = text_chunk("chara", base64::encode(v2_json("x")));
             // The last byte belongs to the CRC, so the card's text is intact and only the
             // checksum disagrees.
             c[c.size() - 1] ^= 1;
             return with_chunks(png, c);
         }(),
         "校验"},
        {"truncated PNG", "cut.png",
         with_chunks(png, text_chunk("chara", base64::encode(v2_json("x"))))
             .substr(0, png.size() + 30),
         "不完整"},
        {"card without a name", "noname.json", R"({"description": "谁也不是"})", "名字"},
        {"CHARX archive", "card.charx", "PK\x03\x04rest of a zip", "CHARX"},
        {"something else", "notes.txt", "hello", "PNG 或 JSON"},
    };
    const json before = data_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardRead r = read(c.file, c.bytes);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        // The message must be valid UTF-8 even when the input was not, so bad bytes from the file
        // may not be quoted in it.
        EXPECT_TRUE(text::is_valid_utf8(r.error));
        // Passing a failed read on to the import must be refused as well, not treated as a card
        // with empty fields.
        EXPECT_NE(ctx->cards().import_card(r, CardImportMode::New, images).error, "");
        EXPECT_EQ(data_table(), before);
    }

    // A chunk that declares 300 MB is refused by its size, before a byte of it is read: the
    // file is sparse, so reading it would show in time and memory.
    const fs::path huge = data.path() / "in" / "huge.png";
    {
        // The signature is 8 bytes and IHDR 25: length, type, 13 bytes of data and the CRC.
        std::string head = png.substr(0, 33);  // signature and IHDR
        head += be32(300u << 20) + "tEXtchara" + '\0';
        // The stream is a temporary and closes at the end of the statement, so the header is on
        // disk before the file is resized.
        std::ofstream(huge, std::ios::binary) << head;
    }
    // Growing the file fills it with zeros that take up no blocks on a file system with sparse
    // files.
    fs::resize_file(huge, 300ull << 20);
    const CardRead r = ctx->cards().read_card(huge);
    EXPECT_NE(r.error.find("过大"), std::string::npos) << r.error;
    EXPECT_EQ(data_table(), before);
}

TEST_F(CardTest, ABrokenImageWithAGoodCardGetsTheDefaultAvatar) {
    std::string png =
        with_chunks(portrait(40, 40), text_chunk("ccv3", base64::encode(v3_json("洛伦"))));
    // Scramble the image data (the IDAT chunk keeps a valid CRC, so only decoding fails).
    const std::size_t idat = png.find("IDAT");
    // The length stands in the four bytes before the type, highest first. The casts to uint8_t
    // stop a byte of 0x80 or more from being sign-extended and spoiling the bits above it.
    const std::uint32_t len = (std::uint8_t(png[idat - 4]) << 24) |
                              (std::uint8_t(png[idat - 3]) << 16) |
                              (std::uint8_t(png[idat - 2]) << 8) | std::uint8_t(png[idat - 1]);
    std::string garbage(len, '\x55');
    // Replaces the whole chunk, from its length field to its CRC: len bytes of data and 12 around
    // them. chunk() works out a fresh CRC, so the file passes the checks on its structure.
    png.replace(idat - 4, 12 + len, chunk("IDAT", garbage));
    const CardRead r = read("broken.png", png);
    // Reading a card looks at the chunks and does not decode the picture, so the damage first
    // matters at import.
    ASSERT_EQ(r.error, "");
    const CardImportResult imported = ctx->cards().import_card(r, CardImportMode::New, images);
    ASSERT_EQ(imported.error, "");
    EXPECT_TRUE(imported.default_avatar);
    EXPECT_EQ(js::get_string(op(imported.operator_id), "avatar"), "avatar_default.png");
    // Its export still carries the card, on the default portrait.
    std::string error;
    // card_png builds the export in memory; a missing result would come with a reason in error.
    const auto out = ctx->cards().card_png(imported.operator_id, error);
    ASSERT_TRUE(out);
    EXPECT_EQ(read_card_bytes(*out).card.name, "洛伦");
}

TEST_F(CardTest, AnOperatorOfOurOwnExportsAsACard) {
    const json ops = ctx->database().load_table(OPERATORS_FILE);
    // Operator 2 is there from the first start, without any import, so it has no stored card to
    // export from.
    ASSERT_TRUE(ops.contains("2"));
    std::string error;
    const auto png = ctx->cards().card_png(2, error);
    ASSERT_TRUE(png) << error;
    const CardRead back = read_card_bytes(*png);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.card.name, js::get_string(ops["2"], "name"));
    // With no card behind it, the operator's private prompt goes out unchanged as the description.
    EXPECT_EQ(back.card.description, js::get_string(ops["2"], "private_prompt"));
    // The export must also be a picture that an ordinary decoder can open, not just a carrier for
    // the text chunks.
    EXPECT_TRUE(QImage::fromData(QByteArray::fromStdString(*png)).width() > 0);
    // An id that does not exist gives no bytes and has to leave a reason in error.
    EXPECT_FALSE(ctx->cards().card_png(999, error));
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace ql::test
