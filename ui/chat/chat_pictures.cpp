/*
 * Wires sending stickers and pictures into a chat page. The constructor sets everything up, and
 * callbacks do the rest: a sticker goes out at once as a text message holding its tag, while a
 * picked, pasted or dropped picture passes through one shared PictureFlow that hands back the
 * picture and caption to send. Both ask chat_id_ at the moment of sending, so the page's current
 * chat gets the message.
 */
#include "ui/chat/chat_pictures.h"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "app/app_context.h"
#include "ui/widgets/common.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/picture_input.h"
#include "ui/widgets/sticker_panel.h"
#include "ui/widgets/toast.h"

namespace ql {

ChatPictures::ChatPictures(UiContext& ui, QWidget* page, InputBar* bar, QBoxLayout* layout,
                           std::function<std::string()> chat_id)
    : QObject(page), ui_(ui), page_(page), chat_id_(std::move(chat_id)) {
    AppContext& app = ui.app;
    stickers_ = add_sticker_button(
        bar, layout, page, app.assets(), app.settings(),
        [this](const std::string& tag) { ui_.app.chat().send_user_message(chat_id_(), tag); });
    picture_button_ = bar->add_tool_button(app.assets(), "picture", "pictureButton", "发送图片");
    // Goes into the send's reply in place of `this`: the QPointer turns null once the page is
    // destroyed, and the toast is then skipped.
    QPointer<QWidget> guard(page);
    flow_ = new PictureFlow(
        page, app.runtime(), [this, guard](ChatService::OutgoingPicture picture, QString caption) {
            const std::string chat = chat_id_();
            ui_.app.chat().send_user_picture(chat, std::move(picture), caption.toStdString(),
                                             [guard](std::string error) {
                                                 if (guard && !error.empty())
                                                     show_toast(guard, qs(error), true);
                                             });
        });
    // flow_ is the context object here, so it must exist before this connect, and the connection
    // ends with it.
    connect(picture_button_, &QPushButton::clicked, flow_, [this] { flow_->pick_file(); });
    bar->input()->set_mime_taker(
        [this](const QMimeData* mime, bool take) { return flow_->offer_mime(mime, take); });
    flow_->accept_drops_on(page);
    // Told once, in plain words, where to change it: the model still gets the caption.
    connections_ += app.chat().pictures_unseen.connect(
        [this](const std::string& chat, const std::string& model) {
            // The signal names its chat, so a page showing another chat, or a hidden one, stays
            // quiet.
            if (chat != chat_id_() || !page_->isVisible()) return;
            show_notice(page_, "picturesUnseenNotice",
                        "当前的聊天模型（" + qs(model) +
                            "）看不到图片，它只收到了“[图片]”和你写的说明。\n"
                            "如果这个模型支持图片，可以在 设置 → 模型设置 里打开「支持图片」。");
        });
}

}  // namespace ql
