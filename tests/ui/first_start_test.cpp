// A new user's first minutes: no key yet, a welcome that leads to the set-up, nothing sent or
// stored before a key exists, features that say at once what is missing and where to fill it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "chat/chat_service.h"
#include "daily/newspaper_service.h"
#include "feed/dynamic_service.h"
#include "tests/support/ui_harness.h"
#include "ui/daily/daily_widgets.h"
#include "ui/daily/diary_detail.h"
#include "ui/daily/newspaper_page.h"
#include "ui/settings/model_setting.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/overlays.h"

namespace ql::test {
namespace {

// Drives the real window through the harness with both key settings blank. GoogleTest builds a new
// fixture for each test, so every test gets its own harness and must call start() before it
// touches a scene or page.
class FirstStartTest : public ::testing::Test {
protected:
    UiHarness h{json{{"api_key", ""}, {"newspaper_api_key", ""}}};
    void start() {
        h.start();
        h.pump();
    }
    SceneManager& scenes() { return h.window->scenes(); }
    template <class Page>
    Page* current() {
        // The cast gives null when the page on top is of another type, so a non-null result is
        // also the proof that navigation reached the expected page.
        return qobject_cast<Page*>(scenes().current_page());
    }
    void click(QPushButton* b) {
        // ASSERT_NE returns from this helper only: a null button, such as a findChild miss, fails
        // the test without a crash, but the calling test body carries on.
        ASSERT_NE(b, nullptr);
        b->click();
        h.pump();
    }
    std::size_t sent() { return h.rt.net().calls().size(); }
};

TEST_F(FirstStartTest, NothingIsSentOrStoredUntilAKeyIsSavedThenWhatWaitedRuns) {
    start();
    // Her chat is in the list from the first start, and the welcome leads to the set-up.
    EXPECT_TRUE(h.ctx->database().load_table(CHATS_FILE).contains("private_1"));
    auto* welcome = h.window->findChild<CardDialog*>("welcomeCard");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_TRUE(welcome->message()->text().contains("API 密钥"));

    // The first minute: no request, no fallback post.
    h.advance(60, 1.0);
    EXPECT_EQ(sent(), 0u);
    // A double negative: the check passes when the fallback post's text is absent from the dumped
    // table.
    EXPECT_FALSE(h.ctx->database().load_table(DYNAMICS_FILE).dump().find("今天天气真好") !=
                 std::string::npos);
    EXPECT_LE(h.rt.logs().count("API密钥为空 (config_type=chat)"), 1u);

    // Buttons are picked by position, so reordering the card's buttons breaks this step.
    click(welcome->button(1));
    auto* settings = current<ModelSetting>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tabs()->currentIndex(), 0);

    // 测试连接 with what is typed, before saving: one request, and plain words.
    settings->chat_key()->setText("sk-first-key");
    h.model_replies = {"你好"};
    auto* test = settings->findChild<QPushButton*>("chatTestButton");
    click(test);
    h.advance(1);
    auto* result = settings->findChild<QLabel*>("chatTestResult");
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->text(), "连接正常，可以使用。");
    EXPECT_EQ(h.ctx->settings().get_string("api_key", ""), "");  // nothing saved by a test

    // Saving says so, and what waited for the key goes out now.
    const std::size_t before = sent();
    // Twenty copies leave room for several released requests, since the test fixes only that the
    // count grows, not by how much.
    h.model_replies = std::vector<std::string>(20, "在的");
    click(settings->findChild<QPushButton*>("saveButton"));
    bool said = false;
    for (auto* label : h.window->findChildren<QLabel*>())
        said |= label->isVisible() && label->text() == "已保存";
    EXPECT_TRUE(said);
    h.advance(5);
    EXPECT_GT(sent(), before);
    // Growth alone would allow some requests to stay queued; zero waiting shows that the queue
    // drained.
    EXPECT_EQ(h.ctx->ai().waiting_request_count(), 0u);
}

TEST_F(FirstStartTest, TheNewspaperWithoutAKeyFailsAtOnceAndLeadsToItsTab) {
    start();
    scenes().push_scene("NewspaperPage", json::object());
    h.pump();
    auto* page = current<NewspaperPage>();
    ASSERT_NE(page, nullptr);
    click(page->generate_button());
    EXPECT_FALSE(page->loading()->isVisible());  // no waiting for what cannot succeed
    // The hidden loading widget shows only the page's state, so the service is asked as well.
    EXPECT_FALSE(h.ctx->newspaper().is_generating_newspaper());
    auto* why = page->findChild<QLabel*>("newsFailureDetail");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->text().contains("设置 › 模型与语音 › 联网模型"));
    click(page->findChild<QPushButton*>("settingsButton"));
    auto* settings = current<ModelSetting>();
    ASSERT_NE(settings, nullptr);
    // Compared by title, so the check survives a change in tab order.
    EXPECT_EQ(settings->tabs()->tabText(settings->tabs()->currentIndex()), "联网模型");
    EXPECT_EQ(sent(), 0u);
}

TEST_F(FirstStartTest, ALocalServerNeedsNoKeyAndFillsTheModelList) {
    start();
    h.rt.net().set_handler([](const HttpRequest& req) -> std::optional<HttpResponse> {
        // Only a GET on this exact address yields models. Anything else gets a 404, so a wrong
        // path shows up as a wrong list below.
        if (req.method == "GET" && req.url == "http://127.0.0.1:11434/v1/models")
            return HttpResponse{HttpOutcome::Completed, 0, 200,
                                R"({"data":[{"id":"qwen2.5:7b"},{"id":"llama3.2"}]})"};
        return HttpResponse{HttpOutcome::Completed, 0, 404, "not found"};
    });
    scenes().push_scene("ModelSetting", json{{"tab", "chat"}});
    h.pump();
    auto* page = current<ModelSetting>();
    ASSERT_NE(page, nullptr);
    const ProviderChoice& chat = page->chat_choice();
    // Choosing the provider is what starts the model lookup, so the handler must already be set.
    // Were the label missing, findText would give -1 and clear the selection.
    chat.provider->setCurrentIndex(chat.provider->findText("本地模型"));
    h.advance(1);
    QStringList models;
    for (int i = 0; i < chat.model->count(); ++i) models << chat.model->itemText(i);
    // Server order is kept and the manual entry comes last, so the first served model is the one
    // selected.
    EXPECT_EQ(models, (QStringList{"qwen2.5:7b", "llama3.2", "自填"}));
    EXPECT_EQ(chat.model->currentText(), "qwen2.5:7b");
    // isHidden() looks at the row's own flag, whereas isVisible() would also be false if just a
    // parent were hidden.
    EXPECT_TRUE(chat.custom_model_row->isHidden());
    for (const auto& call : h.rt.net().calls()) {
        for (const auto& [name, value] : call.request.headers) EXPECT_NE(name, "Authorization");
    }
    click(page->findChild<QPushButton*>("saveButton"));
    EXPECT_EQ(h.ctx->settings().get_string("model_provider", ""), "本地模型");
    EXPECT_EQ(h.ctx->settings().get_string("model_name", ""), "qwen2.5:7b");
    // The saved base stops at /v1; the lookup above requested that base plus /models.
    EXPECT_EQ(h.ctx->settings().get_string("local_api_base", ""), "http://127.0.0.1:11434/v1");
    // Holds although no key was typed in this test: the saved local provider is enough.
    EXPECT_TRUE(h.ctx->ai().has_api_key(CONFIG_CHAT));
}

// A marker takes the space after it along, and two in a row make one break, not two: "[分段][分段]晚安"
// becomes a single blank line before "晚安". Text without markers comes back unchanged.
TEST(DiaryTextTest, SegmentMarkersBecomeParagraphBreaks) {
    EXPECT_EQ(DiaryDetail::diary_text("今天很忙。[分段] 晚上看了星星。[分段][分段]晚安"),
              "今天很忙。\n\n晚上看了星星。\n\n晚安");
    EXPECT_EQ(DiaryDetail::diary_text("没有分段"), "没有分段");
}

}  // namespace
}  // namespace ql::test
