// The newspaper's masthead credits the names the prompt gave the model, and the credit lines the
// model writes as asked do not stay in the body.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "tests/support/ui_harness.h"
#include "ui/daily/newspaper_page.h"
#include "ui/shell/scene_manager.h"

namespace ql::test {
namespace {

// The text between `after` and the next "，" or "。" of the prompt's last line.
std::string name_after(const std::string& prompt, const std::string& after) {
    const std::string last = prompt.substr(prompt.rfind('\n') + 1);
    const auto start = last.find(after);
    if (start == std::string::npos) return "";
    const auto from = start + after.size();
    auto end = last.find("，", from);
    if (end == std::string::npos) end = last.find("。", from);
    return last.substr(from, end - from);
}

TEST(NewspaperMastheadTest, TheMastheadCreditsTheNamesThePromptAskedFor) {
    UiHarness h{json{{"newspaper_api_key", "sk-paper"},
                     {"newspaper_provider", "自填"},
                     {"newspaper_custom_api_base", "https://paper.test/v1"}}};
    std::vector<std::string> prompts;
    h.start();
    // A model that does what the prompt says: the credits in lines of their own.
    h.rt.net().set_handler([&](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.url.find("paper.test") == std::string::npos) return std::nullopt;
        const json body = json::parse(r.body);
        const std::string prompt = body["messages"].back()["content"].get<std::string>();
        prompts.push_back(prompt);
        const std::string content = "记者：" + name_after(prompt, "记者：") +
                                    "\n【航线快讯】\n今日风平浪静。\n主编：" +
                                    name_after(prompt, "主编：");
        const json paper{{"newspaper_content", content}, {"weather", "多云"}};
        const json reply{
            {"choices", json::array({json{{"message", json{{"content", paper.dump()}}}}})}};
        return HttpResponse{HttpOutcome::Completed, 0, 200, reply.dump()};
    });
    h.window->scenes().push_scene("NewspaperPage", json::object());
    h.pump();
    auto* page = qobject_cast<NewspaperPage*>(h.window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    page->generate_button()->click();
    h.advance(3);
    ASSERT_EQ(prompts.size(), 1u);
    const std::string reporter = name_after(prompts[0], "记者：");
    const std::string editor = name_after(prompts[0], "主编：");
    ASSERT_FALSE(reporter.empty());
    ASSERT_FALSE(editor.empty());
    // The template and its last line ask for the same thing: no rule against credit lines.
    EXPECT_EQ(prompts[0].find("不要写“记者：”"), std::string::npos);

    EXPECT_EQ(page->count(), 1u);
    EXPECT_TRUE(page->reporter_label()->text().contains(QString::fromStdString(reporter)));
    EXPECT_TRUE(page->editor_label()->text().contains(QString::fromStdString(editor)));
    EXPECT_FALSE(page->body_label()->text().contains("记者："));
    EXPECT_FALSE(page->body_label()->text().contains("主编："));
    EXPECT_TRUE(page->body_label()->text().contains("今日风平浪静。"));
}

}  // namespace
}  // namespace ql::test
