/*
 * Runs one card's book through its whole way: parsed from the card's JSON, picked by what the
 * texts mention, cut to a token budget, and placed in private and group prompts. The plain tests
 * call the parser and the selection directly, with no services. The fixture test stores the same
 * card on an operator and lets real messages build the history that the prompt is matched against.
 */
#include "chat/lorebook.h"

#include <gtest/gtest.h>

#include "tests/chat/chat_fixture.h"

namespace ql::test {
namespace {

// A card's book (under "data", as the second and third card generations keep it), as card
// writers leave them: numbers, flags and positions as they come.
const char* kCard = R"({"data": {
  "name": "莫洛", "description": "引擎舱的技师",
  "character_book": {"name": "青鸾号", "entries": [
    {"keys": ["三号阀门", "valve"], "content": "三号阀门每到雨季就会漏气。", "insertion_order": 10,
     "enabled": true},
    {"keys": ["甲板"], "secondary_keys": ["云海"], "selective": true,
     "content": "甲板上看云海要等日落。", "insertion_order": 20, "position": "after_char"},
    {"keys": [], "constant": true, "content": "青鸾号是一艘飞艇。", "insertion_order": 5},
    {"keys": ["Kane"], "case_sensitive": true, "content": "凯恩的代号是 Kane。",
     "insertion_order": 30},
    {"keys": ["温室"], "enabled": false, "content": "不该出现。", "insertion_order": 1},
    "not an entry",
    {"keys": "番茄, 西红柿", "content": "温室的番茄归伊瑟拉管。", "insertion_order": 40}
  ]}}})";

// value() throws when the card yields no book, so a failed parse ends the test instead of passing
// on an empty book.
Lorebook book() { return lorebook_of_card(json::parse(kCard)).value(); }

// Copies the contents out of the returned pointers so that results compare as plain text. The
// default budget of 1000 leaves room for all entries the book can give at once.
std::vector<std::string> chosen(const Lorebook& b, const std::vector<std::string>& texts,
                                std::size_t budget = 1000) {
    std::vector<std::string> out;
    for (const LoreEntry* e : select_lore(b, texts, budget)) out.push_back(e->content);
    return out;
}

TEST(Lorebook, EntriesComeWhenTheirKeysAreMentioned) {
    const Lorebook b = book();
    // Seven items less the bare string make six: the disabled entry is still parsed and is only
    // held back at the selection.
    ASSERT_EQ(b.entries.size(), 6u);  // the text in the list is no entry
    const std::string ship = "青鸾号是一艘飞艇。", valve = "三号阀门每到雨季就会漏气。",
                      deck = "甲板上看云海要等日落。", kane = "凯恩的代号是 Kane。",
                      tomato = "温室的番茄归伊瑟拉管。";
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> expected;  // in insertion order
    } cases[] = {
        {"constant only", {"今天天气不错"}, {ship}},
        {"a key", {"三号阀门又坏了"}, {ship, valve}},
        {"a Latin key, any case", {"the VALVE again"}, {ship, valve}},
        {"selective without its second key", {"去甲板吧"}, {ship}},
        {"selective with it", {"去甲板吧，修三号阀门", "看云海"}, {ship, valve, deck}},
        {"case-sensitive, wrong case", {"kane 在哪"}, {ship}},
        {"case-sensitive, right case", {"Kane 在哪"}, {ship, kane}},
        {"a disabled entry never", {"温室里"}, {ship}},
        {"keys given as one text", {"西红柿熟了"}, {ship, tomato}},
    };
    // The selective case finds its two keys in different texts, 甲板 in the first and 云海 in the
    // second. Its result follows insertion_order (5, 10, 20), although 甲板 is mentioned before the
    // valve.
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(b, c.texts), c.expected) << c.name;
    }
}

TEST(Lorebook, TheBudgetDropsTheLowestOrdersFirst) {
    const Lorebook b = book();
    const std::vector<std::string> all = {"三号阀门 甲板 云海 Kane 番茄"};
    // Every entry but the disabled one: the constant one and the four whose keys are in the text.
    EXPECT_EQ(chosen(b, all).size(), 5u);
    // Each entry costs its characters: room for the two highest orders only (40 and 30).
    const std::size_t two =
        estimate_tokens("温室的番茄归伊瑟拉管。") + estimate_tokens("凯恩的代号是 Kane。");
    // Room goes to the highest orders first, but the result still lists 30 before 40. The constant
    // entry (order 5) is dropped like the others.
    EXPECT_EQ(chosen(b, all, two),
              (std::vector<std::string>{"凯恩的代号是 Kane。", "温室的番茄归伊瑟拉管。"}));
    EXPECT_TRUE(chosen(b, all, 0).empty());
    // Six characters in ten bytes cost 3, so neither is counted one for one.
    EXPECT_EQ(estimate_tokens("abcd星图"), 3u);
}

class LorebookPromptTest : public ChatFixture {
protected:
    // Needs start() first. The card goes in as text, not as nested JSON, and the whole table is
    // read and saved so that the other operators stay.
    void give_book(int op) {
        json ops = ctx->database().load_table("operators.json");
        ops[std::to_string(op)]["card_json"] = kCard;
        ctx->database().save_table("operators.json", ops);
    }
};

TEST_F(LorebookPromptTest, ThePersonaCarriesWhatTheChatTouches) {
    start();
    add_private_chat(2);
    give_book(2);
    model.fallback_reply = "嗯";
    ctx->chat().send_user_message("private_2", "三号阀门又漏了");
    rt.advance(5);
    // The deck's keys come from the text passed in, the valve's from the message stored before:
    // both are matched.
    std::string p = ctx->chat().build_private_prompt("private_2", "去甲板看云海吗");
    const auto ship = p.find("青鸾号是一艘飞艇。");
    const auto persona = p.find("P2");
    const auto deck = p.find("甲板上看云海要等日落。");
    ASSERT_NE(ship, std::string::npos);
    ASSERT_NE(deck, std::string::npos);
    EXPECT_LT(ship, persona);  // before the persona
    EXPECT_GT(deck, persona);  // "after_char"
    EXPECT_NE(p.find("三号阀门每到雨季就会漏气。"), std::string::npos);
    EXPECT_EQ(p.find("不该出现"), std::string::npos);

    // Only the last messages are looked at: four newer ones push the valve out.
    ctx->settings().set_setting("lorebook_scan_depth", 2);
    // Neither these lines nor the reply 嗯 name a key, so the valve can only vanish by falling out
    // of the scanned messages.
    for (const char* line : {"换个话题", "今天吃什么", "晚上见"}) {
        ctx->chat().send_user_message("private_2", line);
        rt.advance(5);
    }
    p = ctx->chat().build_private_prompt("private_2", "好");
    EXPECT_EQ(p.find("三号阀门每到雨季就会漏气。"), std::string::npos);

    // A group speaks with its members' books.
    give_book(3);
    ctx->chat().send_user_message("chat_1", "番茄熟了吗");
    rt.advance(5);
    const std::string g = ctx->chat().build_group_prompt("chat_1", "番茄熟了吗");
    EXPECT_NE(g.find("（相关设定：青鸾号是一艘飞艇。"), std::string::npos);
    EXPECT_NE(g.find("温室的番茄归伊瑟拉管。"), std::string::npos);
}

}  // namespace
}  // namespace ql::test
