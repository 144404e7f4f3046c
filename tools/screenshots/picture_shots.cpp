// Screenshots of pictures and stickers from the user: picture bubbles in a chat, the preview
// before sending, the viewer, the sticker panel in the chat and on her home screen.

#include <QBuffer>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>

#include "media/media_store.h"
#include "media/picture_codec.h"
#include "tools/screenshots/screenshots.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_pictures.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/velin_home_page.h"
#include "ui/widgets/picture_input.h"
#include "ui/widgets/picture_viewer.h"
#include "ui/widgets/sticker_panel.h"

namespace {

using ql::json;
using ql::test::UiHarness;

// A drawn photo: a dusk sky over the cloud sea, a floating island, a lit window.
QImage scene(int w, int h, int seed) {
    // A new QImage of a given size has undefined pixels; the sky fill below covers the whole
    // rectangle before anything else is drawn.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Every position is a fraction of w and h, so the same drawing works for the 1600x1200
    // landscape and the 900x1600 portrait. Later shapes cover earlier ones, which makes the order
    // of the steps matter.
    QLinearGradient sky(0, 0, 0, h);
    // The parity of seed picks the palette: 1 gives a blue sky turning red-orange, 0 an amber one.
    // The lowest colour is shared.
    sky.setColorAt(0, seed % 2 ? QColor("#2B3A67") : QColor("#F2A65A"));
    sky.setColorAt(0.6, seed % 2 ? QColor("#E07A5F") : QColor("#F6D6AD"));
    sky.setColorAt(1, QColor("#F4F1DE"));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    // The glow fades from opaque to fully transparent at the same radius as the ellipse drawn with
    // it, so no edge shows. At 1600x1200 the centre is (1152, 420) and the radius 216.
    QRadialGradient sun(w * 0.72, h * 0.35, h * 0.18);
    sun.setColorAt(0, QColor(255, 244, 214, 255));
    sun.setColorAt(1, QColor(255, 244, 214, 0));
    p.setBrush(sun);
    p.drawEllipse(QPointF(w * 0.72, h * 0.35), h * 0.18, h * 0.18);
    p.setBrush(QColor(255, 255, 255, 170));
    // Seven ellipses overlap into one bank of cloud: at w = 1600 their centres run from 160 to
    // 1504 in steps of 224, while each reaches 256 to either side. They are translucent, so the
    // overlaps come out denser.
    for (int i = 0; i < 7; ++i) {
        p.drawEllipse(QPointF(w * (0.1 + 0.14 * i), h * 0.82), w * 0.16, h * 0.07);
    }
    p.setBrush(QColor("#3D405B"));
    // Drawn after the clouds so that the rock hides them where the two meet; the green top and the
    // lit window then go over the rock.
    QPolygonF island;
    island << QPointF(w * 0.2, h * 0.55) << QPointF(w * 0.48, h * 0.52)
           << QPointF(w * 0.42, h * 0.7) << QPointF(w * 0.3, h * 0.74);
    p.drawPolygon(island);
    p.setBrush(QColor("#81B29A"));
    p.drawEllipse(QPointF(w * 0.33, h * 0.52), w * 0.12, h * 0.05);
    p.setBrush(QColor("#F2CC8F"));
    p.drawRect(QRectF(w * 0.34, h * 0.58, w * 0.02, h * 0.03));
    return img;
}

// Encodes in memory: the writer goes through the buffer straight into out, so no temporary file is
// needed and out holds the encoded bytes once write() returns.
QByteArray jpeg(const QImage& img) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "jpeg").write(img);
    return out;
}

// A picture message of the user, its files written the way the app writes them.
json picture_line(UiHarness& h, const std::string& chat, const std::string& stem, const QImage& img,
                  const std::string& caption) {
    // The picture goes through the JPEG encoder and prepare_picture(), which yields the full
    // image, the thumbnail and the size that the message needs.
    const ql::PreparedPicture p = ql::prepare_picture(jpeg(img));
    const std::string pic = "media/" + chat + "/" + stem + ".jpg";
    const std::string thumb = "media/" + chat + "/" + stem + "_thumb.jpg";
    // The message keeps the path without the "data/" prefix that the file is written under:
    // "media/private_3/1773540000000_a1.jpg" is stored at
    // "data/media/private_3/1773540000000_a1.jpg". The two must stay in step or the bubble points
    // at no file.
    h.data.write("data/" + pic, p.image.toStdString());
    h.data.write("data/" + thumb, p.thumbnail.toStdString());
    json m = h.user_message(caption);
    m["picture"] = pic;
    m["thumb"] = thumb;
    // Taken from the prepared picture and not from img, so that it describes the file that was
    // written.
    m["picture_size"] = json::array({p.size.width(), p.size.height()});
    return m;
}

// Must run before h.start(). The viewer scenarios open the two pictures by file name, so the stems
// ending in "_a1" and "_b2" are part of what they rely on.
void seed_chat(UiHarness& h) {
    h.seed_table("chats.json", json{{"private_3",
                                     {{"id", "private_3"},
                                      {"type", "private"},
                                      {"name", ""},
                                      {"member_ids", json::array({3})},
                                      {"mode", "online"},
                                      {"unread", 0}}}});
    std::vector<json> lines;
    lines.push_back(h.operator_message(3, "傍晚的云海怎么样？我在温室里只看得到一小块天。"));
    lines.push_back(picture_line(h, "private_3", "1773540000000_a1", scene(1600, 1200, 0),
                                 "刚拍的，甲板上的风把云都吹散了"));
    lines.push_back(h.operator_message(3, "真好看……浮岛边上那盏灯，是守灯人的小屋吧。"));
    // The portrait picture has no caption, next to the landscape one above that has, so one shot
    // shows both kinds of bubble.
    lines.push_back(picture_line(h, "private_3", "1773540000000_b2", scene(900, 1600, 1), ""));
    lines.push_back(h.user_message("[emoji:开心]"));
    lines.push_back(h.operator_message(3, "下次叫上我，我也想去甲板上看看。"));
    h.seed_messages("private_3", lines);
}

// Gives null if the page in front is not a ChatDetail after the push. The scenarios that go on to
// use the result test it and return early; the tool then still takes a picture of whatever is
// shown.
ql::ChatDetail* open(UiHarness& h, const std::string& chat_id) {
    h.window->scenes().push_scene("ChatDetail", json{{"chat_id", chat_id}});
    h.pump(8);
    return qobject_cast<ql::ChatDetail*>(h.window->scenes().current_page());
}

// Seeds, starts and opens in that order; the further pumps give the page time to settle before a
// scenario resizes the window or opens something over it.
ql::ChatDetail* chat(UiHarness& h) {
    seed_chat(h);
    h.start();
    auto* d = open(h, "private_3");
    h.pump(6);
    return d;
}

}  // namespace

QL_SCREENSHOT("picture_chat") { chat(h); }

QL_SCREENSHOT("picture_chat_wide") {
    chat(h);
    h.window->resize(1280, 800);
    h.pump(6);
}

QL_SCREENSHOT("picture_preview") {
    auto* d = chat(h);
    if (!d) return;
    // The bytes are handed to the picture flow directly, so no file dialog or clipboard is
    // involved. The preview is looked up only after the pumps.
    d->pictures()->flow()->offer_bytes(jpeg(scene(1600, 1200, 1)));
    h.pump(6);
    if (auto* p = d->pictures()->flow()->preview()) p->caption()->setText("看，今天的晚霞");
    h.pump();
}

QL_SCREENSHOT("picture_preview_wide") {
    auto* d = chat(h);
    if (!d) return;
    // Resized before the picture is offered, so the preview opens in a window that is already
    // wide.
    h.window->resize(1280, 800);
    h.pump();
    d->pictures()->flow()->offer_bytes(jpeg(scene(900, 1600, 0)));
    h.pump(6);
}

QL_SCREENSHOT("picture_refused") {
    auto* d = chat(h);
    if (!d) return;
    // Markup goes in by the same call as a real picture, which makes the shot show how the flow
    // answers bytes it cannot decode.
    d->pictures()->flow()->offer_bytes("<html>not a picture</html>");
    h.pump(6);
}

QL_SCREENSHOT("picture_viewer") {
    auto* d = chat(h);
    if (!d) return;
    // Opens the viewer by a direct call in place of a click on the bubble. The path is the data
    // directory joined with the relative path that picture_line() stored, and the last argument is
    // a null image.
    ql::open_picture_viewer(
        d, h.ctx->runtime(),
        QString::fromStdString(
            (h.ctx->database().data_dir() / "media/private_3/1773540000000_a1.jpg").string()),
        QImage());
    h.pump(6);
}

QL_SCREENSHOT("picture_viewer_wide") {
    auto* d = chat(h);
    if (!d) return;
    h.window->resize(1280, 800);
    h.pump();
    ql::open_picture_viewer(
        d, h.ctx->runtime(),
        QString::fromStdString(
            (h.ctx->database().data_dir() / "media/private_3/1773540000000_b2.jpg").string()),
        QImage());
    h.pump(6);
}

QL_SCREENSHOT("sticker_panel_chat") {
    auto* d = chat(h);
    if (!d) return;
    // The button is found by its object name; if that name changes, the click is skipped and the
    // shot shows the chat without the panel.
    if (auto* b = d->findChild<QPushButton*>("stickerToggle")) b->click();
    h.pump(4);
}

QL_SCREENSHOT("sticker_panel_home") {
    // The notes are marked as made for the day, as seed_state() in velin_shots.cpp does, to keep
    // model requests out of the background.
    h.seed_table("velin_state.json",
                 json{{"current_state", "在家"},
                      {"today_works", json::array({"整理星图"})},
                      {"last_note_generated", {{"出门", "2026-03-15"}, {"睡觉", "2026-03-15"}}},
                      {"affection", 30},
                      {"missed_periods", {{"morning", true}, {"noon", true}, {"evening", true}}}});
    h.start();
    auto* home = h.window->main_screen().velin_home();
    if (!home) return;
    h.pump(4);
    if (auto* b = home->findChild<QPushButton*>("stickerToggle")) b->click();
    h.pump(4);
}
