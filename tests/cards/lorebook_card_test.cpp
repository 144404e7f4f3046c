// A card's lorebook and alternate greetings through import, the editor's changes and export.

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "ui/widgets/image_codec.h"

namespace ql::test {
namespace {

using ordered = nlohmann::ordered_json;

// A V2 card as a front end writes one: keys as a list and as text, unknown keys, an entry's and
// the book's extensions, numbers with fractions, greetings.
const char* kCard = R"({"data": {
  "name": "灯塔守", "description": "守着旧港灯塔的人。", "personality": "沉默", "scenario": "",
  "first_mes": "你来了。", "mes_example": "", "creator_notes": "", "system_prompt": "",
  "post_history_instructions": "", "alternate_greetings": ["雾很大，进来坐。", "又是你啊。"],
  "tags": ["灯塔"], "creator": "港口", "character_version": "1.2",
  "extensions": {"talkativeness": 0.35, "world": "旧港", "depth_prompt": {"depth": 4, "prompt": "x"}},
  "character_book": {"name": "旧港", "scan_depth": 3, "extensions": {"shelf": 2},
    "entries": [
      {"id": 7, "keys": ["灯塔", "lighthouse"], "content": "灯塔已有三百年。", "enabled": true,
       "insertion_order": 10, "case_sensitive": false, "priority": 1.5, "comment": "灯塔",
       "extensions": {"position": 1, "probability": 100.0}, "position": "before_char"},
      {"id": 8, "keys": "雾, 潮水", "content": "起雾时潮水最高。", "enabled": true,
       "insertion_order": 20, "selective": false, "comment": "雾"},
      {"id": 9, "keys": ["沉船"], "content": "港外有一艘沉船。", "enabled": false,
       "insertion_order": 30, "comment": "沉船"}
    ]}}})";

// Gives a test a started app with kCard already imported as a new operator. The fixture object is
// built anew per test, so edits to the book do not carry over.
class LorebookCardTest : public ::testing::Test {
protected:
    TempDir data;
    TestRuntime rt;
    FakeAudio audio{rt};
    std::unique_ptr<AppContext> ctx;
    QtImageCodec images;
    std::int64_t id = 0;

    void SetUp() override {
        data.write("data/user.json", R"({"nickname": "博士"})");
        rt.frame([&] {
            ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), source_dir()}, audio);
            ctx->start();
        });
        const CardImportResult r = ctx->cards().import_card(
            ctx->cards().read_card(data.write("in/card.json", kCard)), CardImportMode::New, images);
        // A fatal failure in SetUp keeps the test body from running, so no test works with the
        // initial id of 0.
        ASSERT_EQ(r.error, "");
        id = r.operator_id;
    }
    // Loads the table again on each call, so a check after set_lorebook() sees what was saved and
    // not an older copy. Rows are keyed by the id as decimal text.
    json op() { return ctx->database().load_table(OPERATORS_FILE)[std::to_string(id)]; }
    // ordered_json keeps keys in the order of the text; plain json would sort them and hide a
    // reordered export.
    ordered exported(int version) {
        return ordered::parse(CardService::card_text(op(), version))["data"];
    }
};

TEST_F(LorebookCardTest, AnUneditedBookAndTheGreetingsGoOutByteForByte) {
    const ordered in = ordered::parse(kCard)["data"];
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        const ordered out = exported(version);
        for (const char* field : {"character_book", "extensions", "alternate_greetings",
                                  "first_mes", "description", "tags"}) {
            // Compares text because nlohmann's == takes 100 and 100.0 as equal, while dump() keeps
            // them apart; probability is 100.0 in the card.
            EXPECT_EQ(out[field].dump(), in[field].dump()) << field;
        }
    }
    // Saving the editor's view unchanged leaves the stored card as imported.
    const std::string before = js::get_string(op(), "card_json");
    const std::vector<LoreEdit> view = ctx->cards().lorebook(id);
    ASSERT_EQ(view.size(), 3u);
    // This entry's keys are one text, "雾, 潮水", which the view splits at the comma and trims. The
    // unchanged save below must still leave them as text in the card.
    EXPECT_EQ(view[1].keys, (std::vector<std::string>{"雾", "潮水"}));
    EXPECT_FALSE(view[2].enabled);
    EXPECT_TRUE(ctx->cards().set_lorebook(id, view));
    EXPECT_EQ(js::get_string(op(), "card_json"), before);
}

TEST_F(LorebookCardTest, EditsChangeOnlyTheirEntryAndThePromptFollows) {
    std::vector<LoreEdit> view = ctx->cards().lorebook(id);
    // The flag is set before the erase, which moves entry 9 from index 2 to 1. The ids go 7, 8, 9,
    // then 7, 9, then 7, 9 and the new one.
    view[2].enabled = true;        // the wreck comes into play
    view.erase(view.begin() + 1);  // the fog goes
    // An empty id marks an entry the book does not have yet. It is exported with id 10, one above
    // the greatest imported id, 9.
    view.push_back({std::nullopt, "钟声", {"钟"}, "午夜会响起钟声。", true});
    ASSERT_TRUE(ctx->cards().set_lorebook(id, view));

    const ordered in = ordered::parse(kCard)["data"]["character_book"];
    const ordered out = exported(2)["character_book"];
    ASSERT_EQ(out["entries"].size(), 3u);
    EXPECT_EQ(out["entries"][0].dump(), in["entries"][0].dump());
    // The expected entry is the imported one with a single flag changed. Assigning to an existing
    // key keeps its place, so the two texts can be compared.
    ordered wreck = in["entries"][2];
    wreck["enabled"] = true;
    EXPECT_EQ(out["entries"][1].dump(), wreck.dump());
    EXPECT_EQ(out["entries"][2]["id"], 10);
    EXPECT_EQ(out["entries"][2]["keys"], ordered::array({"钟"}));
    EXPECT_EQ(out["extensions"].dump(), in["extensions"].dump());
    EXPECT_EQ(out["name"], "旧港");

    const std::string chat = private_chat_id(id);
    // The message names keys of three entries. The wreck and the bell are enabled and come in; the
    // fog entry is gone, so 雾 brings nothing.
    const std::string prompt = ctx->chat().build_private_prompt(chat, "沉船和钟，还有雾");
    EXPECT_NE(prompt.find("港外有一艘沉船。"), std::string::npos);
    EXPECT_NE(prompt.find("午夜会响起钟声。"), std::string::npos);
    EXPECT_EQ(prompt.find("起雾时潮水最高。"), std::string::npos);

    // An operator of our own has no card to keep a book in.
    EXPECT_TRUE(ctx->cards().lorebook(2).empty());
    EXPECT_FALSE(ctx->cards().set_lorebook(2, view));
}

}  // namespace
}  // namespace ql::test
