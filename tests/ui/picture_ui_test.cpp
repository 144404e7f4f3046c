// Stickers and pictures from the user through real widgets offscreen: the input bar's buttons,
// the preview, paste and drop, the bubble and the viewer, the sticker panel on the chat and on
// her home screen, and the 支持图片 switch of the model settings.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "media/media_store.h"
#include "tests/support/ui_harness.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_pictures.h"
#include "ui/chat/message_rows.h"
#include "ui/settings/model_setting.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/velin_home_page.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/picture_input.h"
#include "ui/widgets/picture_viewer.h"
#include "ui/widgets/sticker_panel.h"

namespace ql::test {
namespace {

namespace fs = std::filesystem;

// Takes pictures and stickers through the chat page, her home screen and the model settings in a
// real window, from the user's action to what is stored, shown and sent to the model. The chat
// tests share a fixture whose open() must run before its helpers, since these reach through the
// harness and the chat page it sets up. They offer bytes, files, pastes or drops, act on the
// preview that appears, and read the result back from the database, the rows and the recorded
// prompts. The home screen and settings tests build a harness of their own. The photo drawn here
// is a colour gradient saved as JPEG, with dimensions the tests compare later.
QByteArray photo(int w = 1200, int h = 900) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "jpeg").write(img);
    return out;
}

// Only provider and model vary, because the tests turn on whether the chosen model can see
// pictures: gpt-4o can, deepseek-chat cannot.
json settings_for(const std::string& provider, const std::string& model) {
    return {{"api_key", "sk-test"},
            {"model_provider", provider},
            {"model_name", model},
            {"custom_api_base", "https://model.test/v1"}};
}

// The harness is built in open() and not with the fixture, because its constructor takes the
// settings and each test may choose its own. The chat pointer is borrowed from the page stack and
// is good only while that page lives.
class PictureUi : public ::testing::Test {
protected:
    std::unique_ptr<UiHarness> h;
    ChatDetail* chat = nullptr;

    // Chat table and model replies are put in place before start(), and the page is pushed after
    // it, so the chat exists when ChatDetail looks for private_3. The return type has to stay
    // void, as ASSERT_NE needs that.
    void open(const json& settings = settings_for("自填", "gpt-4o")) {
        h = std::make_unique<UiHarness>(settings);
        h->seed_table("chats.json", json{{"private_3",
                                          {{"id", "private_3"},
                                           {"type", "private"},
                                           {"name", ""},
                                           {"member_ids", json::array({3})},
                                           {"mode", "online"},
                                           {"unread", 0}}}});
        h->model_replies = {"真好看", "嗯嗯", "好的"};
        h->start();
        h->window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_3"}});
        h->pump(6);
        chat = qobject_cast<ChatDetail*>(h->window->scenes().current_page());
        ASSERT_NE(chat, nullptr);
    }
    PictureFlow* flow() { return chat->pictures()->flow(); }
    // Reads the stored messages, not the widgets, and keeps those that carry a picture. Replies
    // from the model share the table, so counting all messages would not tell how many pictures
    // were sent.
    std::vector<json> pictures() {
        std::vector<json> out;
        const json all = h->ctx->database().load_messages("private_3");
        for (const auto& [id, m] : all.items())
            if (media::has_picture(m)) out.push_back(m);
        return out;
    }
    fs::path data_dir() { return h->ctx->database().data_dir(); }
    // Finds the first row with a non-empty picture area, or null when no row shows a picture. Rows
    // of other widget types are passed over by the cast.
    MessageRow* picture_row() {
        for (QWidget* w : chat->rows()) {
            auto* row = qobject_cast<MessageRow*>(w);
            if (row && !row->picture_rect().isEmpty()) return row;
        }
        return nullptr;
    }
};

TEST_F(PictureUi, APictureIsPreviewedSentShownAsABubbleAndOpenedInTheViewer) {
    open();
    QPushButton* button = chat->findChild<QPushButton*>("pictureButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->accessibleName().isEmpty());

    flow()->offer_bytes(photo());
    h->pump(4);
    PicturePreview* preview = flow()->preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(preview->picture_label()->pixmap().isNull());
    EXPECT_TRUE(pictures().empty());  // nothing stored before 发送
    // Markup in the caption makes a difference visible: if it were stripped or rendered on the
    // way, the stored content or the row's text would no longer equal what was typed.
    preview->caption()->setText("<b>我的猫</b>");
    preview->send_button()->click();
    h->advance(3);

    const auto sent = pictures();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(js::get_string(sent[0], "content"), "<b>我的猫</b>");
    // Message paths are resolved against the data directory; both the picture and its smaller copy
    // must exist as files there.
    EXPECT_TRUE(fs::exists(data_dir() / js::get_string(sent[0], "picture")));
    EXPECT_TRUE(fs::exists(data_dir() / js::get_string(sent[0], "thumb")));
    // These are the dimensions photo() draws by default, so the recorded size shows that the
    // picture was not scaled down.
    EXPECT_EQ(sent[0]["picture_size"], json::array({1200, 900}));
    // The model was asked with the picture in its turn.
    ASSERT_FALSE(h->prompts.empty());

    MessageRow* row = picture_row();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->has_picture_image());
    EXPECT_EQ(row->text(), "<b>我的猫</b>");  // the caption as typed, never markup
    EXPECT_TRUE(row->accessibleName().contains("图片"));
    const QRect r = row->picture_rect();
    EXPECT_LE(r.width(), 200);
    // The bubble keeps the 4:3 shape: at the full 200 pixels of width it would be 150 high. The
    // tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(double(r.width()) / r.height(), 1200.0 / 900.0, 0.05);

    // The click has to land inside the picture area, given in the row's own coordinates, to open
    // the viewer.
    QTest::mouseClick(row, Qt::LeftButton, {}, r.center());
    h->pump(4);
    auto* viewer = h->window->findChild<PictureViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->full_loaded());
    EXPECT_EQ(viewer->image_size(), QSize(1200, 900));
    EXPECT_EQ(viewer->geometry(), h->window->rect());
    const QPointF centre = viewer->rect().center();
    // An angle delta of 120 is one notch of a usual wheel, so 240 is two notches up, enough to
    // pass a zoom of 1.5.
    QWheelEvent up(centre, viewer->mapToGlobal(centre), {}, QPoint(0, 240), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &up);
    EXPECT_GT(viewer->zoom(), 1.5);
    // Twenty notches down are far more than the two up, so the zoom must stop at its lower bound
    // and not run past it.
    QWheelEvent down(centre, viewer->mapToGlobal(centre), {}, QPoint(0, -2400), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &down);
    EXPECT_DOUBLE_EQ(viewer->zoom(), PictureViewer::kMinZoom);
    // Escape is expected to destroy the viewer, not just hide it. The QPointer shows that without
    // touching a dead widget, once the pump has let the closing finish.
    QPointer<PictureViewer> alive(viewer);
    QTest::keyClick(viewer, Qt::Key_Escape);
    h->pump(2);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(PictureUi, CancelStoresNothingAndFilesThatAreNoPictureAreRefusedInPlainWords) {
    open();
    flow()->offer_bytes(photo());
    h->pump(4);
    ASSERT_NE(flow()->preview(), nullptr);
    // The key is sent to the caption field, so Escape must cancel the preview even while the user
    // is typing.
    QTest::keyClick(flow()->preview()->caption(), Qt::Key_Escape);
    h->advance(2);
    EXPECT_EQ(flow()->preview(), nullptr);
    EXPECT_TRUE(pictures().empty());
    // Not even the media folder may appear, which shows that previewing alone writes nothing
    // there.
    EXPECT_FALSE(fs::exists(data_dir() / "media"));

    struct Case {
        QByteArray bytes;
        QString says;
    };
    // One case has no picture data at all; the other begins as a real JPEG and stops after 4000
    // bytes. Each must give its own wording, so the user can tell a wrong file from a damaged one.
    const std::vector<Case> cases = {
        {"<html>not a picture</html>", "这不是一张能打开的图片"},
        {photo().left(4000), "不完整"},
    };
    for (const auto& c : cases) {
        flow()->offer_bytes(c.bytes);
        h->pump(4);
        EXPECT_EQ(flow()->preview(), nullptr);
        // Searches the labels below the chat page for the wording, so the test does not depend on
        // which widget shows it. Hidden labels are skipped, since text the user cannot see is no
        // answer.
        bool shown = false;
        for (QLabel* l : chat->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text().contains(c.says)) shown = true;
        }
        EXPECT_TRUE(shown) << c.says.toStdString();
    }
    // A file named like a picture that is none.
    const fs::path fake = h->data.write("fake.png", "PK\x03\x04 a zip in disguise");
    flow()->offer_file(QString::fromStdString(fake.string()));
    h->pump(4);
    EXPECT_EQ(flow()->preview(), nullptr);
    EXPECT_TRUE(pictures().empty());
}

TEST_F(PictureUi, PasteAndDropOfferThePictureInsteadOfText) {
    open();
    ChatInput* input = chat->findChild<ChatInput*>();
    ASSERT_NE(input, nullptr);
    auto* mime = new QMimeData();
    mime->setData("image/png", [] {
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QImageWriter(&b, "png").write(img);
        return png;
    }());
    // The clipboard takes ownership of the mime data here, so the test must not delete it.
    QApplication::clipboard()->setMimeData(mime);
    input->setFocus();
    input->paste();
    h->pump(4);
    ASSERT_NE(flow()->preview(), nullptr);
    // A pasted picture leads to the preview and must leave no text in the input.
    EXPECT_TRUE(input->text().isEmpty());
    flow()->preview()->cancel_button()->click();
    h->pump(2);

    // Plain text still pastes as text.
    QApplication::clipboard()->setText("一句话");
    input->paste();
    EXPECT_EQ(input->text(), "一句话");

    const fs::path file = h->data.write("drop/cat.jpg", photo(300, 200).toStdString());
    // Both events only point to this mime data, so it has to outlive them; unlike the clipboard's,
    // it stays owned by the test.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // The enter event comes first, as in a real drag, where a widget that does not accept it gets
    // no drop.
    QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(chat, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 300), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(chat, &drop);
    h->pump(4);
    ASSERT_NE(flow()->preview(), nullptr);
    flow()->preview()->send_button()->click();
    h->advance(3);
    ASSERT_EQ(pictures().size(), 1u);
    // 300 by 200 is the size of the dropped file; the pasted picture was 64 by 48 and was
    // cancelled, so this also tells the two apart.
    EXPECT_EQ(pictures()[0]["picture_size"], json::array({300, 200}));
}

TEST_F(PictureUi, AStickerIsSentAsTheTagAndShownAsTheCharactersStickersAre) {
    open();
    auto* toggle = chat->findChild<QPushButton*>("stickerToggle");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    h->pump();
    StickerPanel* panel = chat->pictures()->stickers();
    ASSERT_TRUE(panel->isVisible());
    QPushButton* first = panel->buttons().front();
    // The tooltip is the sticker's name as it appears in the tag, so the test works with whichever
    // sticker comes first. It is read before the click that closes the panel.
    const std::string name = first->toolTip().toStdString();
    first->click();
    h->advance(2);
    EXPECT_FALSE(panel->isVisible());
    const json all = h->ctx->database().load_messages("private_3");
    bool stored = false;
    // The flag gathers over all messages because the model's replies may be stored beside the
    // sticker.
    for (const auto& [id, m] : all.items())
        stored = stored || js::get_string(m, "content") == "[emoji:" + name + "]";
    EXPECT_TRUE(stored);
    bool drawn_as_sticker = false;
    for (QWidget* w : chat->rows()) {
        // Only the user's own rows count here; a sticker drawn in a character's row would prove
        // nothing about sending.
        if (auto* row = qobject_cast<UserMessage*>(w)) {
            drawn_as_sticker = drawn_as_sticker || row->accessibleName().contains("表情");
        }
    }
    EXPECT_TRUE(drawn_as_sticker);
    // The model reads the tag.
    ASSERT_FALSE(h->prompts.empty());
    EXPECT_NE(h->prompts.back().find("[emoji:" + name + "]"), std::string::npos);
}

TEST_F(PictureUi, AModelThatCannotSeeIsNamedOnceInACard) {
    open(settings_for("DeepSeek", "deepseek-chat"));
    // Two pictures go out in the same chat: both must be stored, yet the notice may appear a
    // single time.
    for (int i = 0; i < 2; ++i) {
        flow()->offer_bytes(photo(200, 200));
        h->pump(4);
        ASSERT_NE(flow()->preview(), nullptr);
        flow()->preview()->send_button()->click();
        h->advance(3);
    }
    EXPECT_EQ(pictures().size(), 2u);
    const auto notices = chat->findChildren<CardDialog*>("picturesUnseenNotice");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0]->message()->text().contains("deepseek-chat"));
    // For a model without sight, the prompt carries this text marker for the picture.
    EXPECT_NE(h->prompts.back().find("[图片]"), std::string::npos);
}

TEST(PictureHome, HerHomeScreenSendsAStickerFromItsPanel) {
    UiHarness h(settings_for("自填", "gpt-4o"));
    // Replies on the home screen are given as JSON with an emotion and a dialogue, unlike the
    // plain sentences used for the chat page.
    h.model_replies = {R"({"emotion":"开心","dialogue":"嘿嘿"})"};
    h.start();
    VelinHomePage* home = h.window->main_screen().velin_home();
    ASSERT_NE(home, nullptr);
    h.pump();
    auto* toggle = home->findChild<QPushButton*>("stickerToggle");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    h.pump();
    auto* panel = home->findChild<StickerPanel*>();
    ASSERT_TRUE(panel && panel->isVisible());
    // The panel must fit inside the home page, or part of its stickers would be out of reach.
    EXPECT_TRUE(home->rect().contains(panel->geometry()));
    panel->buttons().front()->click();
    h.advance(2);
    // Messages from the home screen are stored under private_1, so that is the chat to look in.
    const json all = h.ctx->database().load_messages("private_1");
    bool sent = false;
    for (const auto& [id, m] : all.items())
        sent = sent || js::get_string(m, "content").starts_with("[emoji:");
    EXPECT_TRUE(sent);
}

TEST(PictureSwitch, FollowsTheChosenModelAndStoresOnlyChoicesAgainstThePreset) {
    UiHarness h(settings_for("自填", "gpt-4o"));
    h.start();
    h.window->scenes().push_scene("ModelSetting");
    h.pump();
    auto* page = qobject_cast<ModelSetting*>(h.window->scenes().current_page());
    ASSERT_NE(page, nullptr);
    ToggleSwitch* pictures = page->pictures_switch();
    EXPECT_TRUE(pictures->isEnabled());
    EXPECT_TRUE(pictures->isChecked());  // gpt-4o is known to see
    QLineEdit* model = nullptr;
    // The model field is found by the text it holds, so this has to run before the test changes
    // the name.
    for (QLineEdit* e : page->findChildren<QLineEdit*>())
        if (e->text() == "gpt-4o") model = e;
    ASSERT_NE(model, nullptr);
    model->setText("my-own-vl-finetune-x");  // "-vl" marks a vision model
    EXPECT_TRUE(pictures->isChecked());
    model->setText("my-model");
    // A name that matches nothing known starts with the switch off.
    EXPECT_FALSE(pictures->isChecked());
    // Turns pictures on for my-model, against its preset of off. The next click turns them off for
    // gpt-4o, whose preset is on, so both choices differ from their presets.
    pictures->click();
    model->setText("gpt-4o");
    pictures->click();  // off for gpt-4o
    model->setText("my-model");
    EXPECT_TRUE(pictures->isChecked());  // remembered for that model
    auto* save = page->findChild<QPushButton*>("saveButton");
    ASSERT_NE(save, nullptr);
    save->click();
    h.pump();
    // The finetune name was typed too, but its switch was never clicked, so it has no entry. The
    // two stored values are the ones that go against the presets.
    EXPECT_EQ(h.ctx->settings().get_setting(std::string(PICTURE_MODELS_KEY)),
              (json{{"gpt-4o", false}, {"my-model", true}}));
    EXPECT_TRUE(h.ctx->ai().sees_pictures(CONFIG_CHAT));  // my-model was saved as the model
}

}  // namespace
}  // namespace ql::test
