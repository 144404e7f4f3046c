/*
 * Plays one named frame animation at a time, driven by one-off timers of the runtime. Loading
 * fills the table of animations, playing picks an entry and arms a timer, and each step advances
 * the frame and arms the next one. Frames are decoded and scaled when first painted, then cached
 * until a resize or another load. A loop wraps round; a one-shot stays on its last frame and
 * reports its name.
 */
#include "ui/velin/sprite_view.h"

#include <QImage>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "core/assets.h"
#include "core/json.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "SpriteView";
}

SpriteView::SpriteView(Runtime& runtime, const Assets& assets, QWidget* parent)
    : QWidget(parent), runtime_(runtime), assets_(assets) {
    setObjectName("velinSprite");
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Nothing behind the frame is ours to draw; the parent paints the room under it.
    setAttribute(Qt::WA_NoSystemBackground, true);
}

SpriteView::~SpriteView() {
    if (timer_ != 0) runtime_.cancel(timer_);
}

bool SpriteView::load(const std::string& sprite_path) {
    // Cleared before reading, so after a failed load every name is refused by play().
    animations_.clear();
    scaled_.clear();
    const auto text = assets_.read(sprite_path);
    const auto data = text ? js::parse_object(*text) : std::nullopt;
    if (!data) {
        runtime_.log().error(kTag, "精灵数据无法读取: " + sprite_path);
        return false;
    }
    animations_ = read_sprite_animations(*data);
    if (animations_.empty()) {
        runtime_.log().error(kTag, "精灵数据没有动画: " + sprite_path);
        return false;
    }
    // Every frame of the set shares one size; the first one tells it without decoding.
    const auto& first = animations_.begin()->second.frames.front();
    QImageReader reader(QString::fromStdString(assets_.file(first).string()));
    // An unreadable first frame leaves the earlier size in place.
    if (reader.size().isValid()) frame_size_ = reader.size();
    return true;
}

bool SpriteView::is_one_shot(const std::string& name) const {
    auto it = animations_.find(name);
    return it != animations_.end() && !it->second.loop;
}

bool SpriteView::play(const std::string& name) {
    auto it = animations_.find(name);
    if (it == animations_.end()) {
        runtime_.log().error(kTag, "动画不存在: " + name);
        return false;
    }
    const bool loop = it->second.loop;
    // False also means that nothing was restarted: a one-shot already running is left to finish.
    if (one_shot_ && current_ == name) return false;
    // Restarting a loop that is already running would only make her twitch.
    if (loop && !one_shot_ && current_ == name && running()) return false;
    // Cancels the pending timer, or two chains of steps would run at once. It also clears
    // one_shot_, so it must come before that is set.
    stop();
    current_ = name;
    frame_ = 0;
    one_shot_ = !loop;
    schedule_step();
    update();
    return true;
}

void SpriteView::stop() {
    if (timer_ != 0) runtime_.cancel(timer_);
    // The name and frame are kept, so the picture stays on screen.
    timer_ = 0;
    one_shot_ = false;
}

void SpriteView::schedule_step() {
    // at() throws for an unknown name; both callers have looked it up first.
    const double fps = animations_.at(current_).fps;
    timer_ = runtime_.after(1.0 / fps, life_.guard([this] {
        timer_ = 0;
        step();
    }));
}

void SpriteView::step() {
    auto it = animations_.find(current_);
    // A load during playback may have dropped this animation, and then the chain of steps simply
    // ends.
    if (it == animations_.end()) return;
    const int count = static_cast<int>(it->second.frames.size());
    if (frame_ + 1 < count) {
        ++frame_;
    } else if (it->second.loop) {
        frame_ = 0;
    } else {
        // The last frame has had its time: the one-shot is over.
        one_shot_ = false;
        // The handler may call play() and change current_, hence the copy. With one_shot_ already
        // cleared, it can even start the same animation again.
        const std::string finished = current_;
        if (on_one_shot_finished) on_one_shot_finished(finished);
        // No step is scheduled here, as the handler may have armed a timer of its own.
        return;
    }
    if (count > 1) update();
    schedule_step();
}

const QPixmap& SpriteView::frame_pixmap(const std::string& name, int index) {
    static const QPixmap none;
    auto it = animations_.find(name);
    if (it == animations_.end() || index < 0 ||
        index >= static_cast<int>(it->second.frames.size())) {
        return none;
    }
    auto& frames = scaled_[name];
    if (frames.size() != it->second.frames.size()) frames.assign(it->second.frames.size(), {});
    QPixmap& pm = frames[static_cast<std::size_t>(index)];
    // A null entry means not decoded yet; a frame that fails to load stays null and is tried again
    // at the next paint.
    if (pm.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // In device pixels: a 200x300 widget at ratio 2 needs a 400x600 picture.
        const QSize target = (QSizeF(size()) * dpr).toSize();
        QImage image(QString::fromStdString(
            assets_.file(it->second.frames[static_cast<std::size_t>(index)]).string()));
        if (image.isNull() || target.isEmpty()) return none;
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm = QPixmap::fromImage(std::move(image));
        pm.setDevicePixelRatio(dpr);
    }
    return pm;
}

void SpriteView::paintEvent(QPaintEvent*) {
    if (current_.empty()) return;
    const QPixmap& pm = frame_pixmap(current_, frame_);
    if (pm.isNull()) return;
    QPainter p(this);
    const QSizeF shown = QSizeF(pm.size()) / pm.devicePixelRatio();
    // Centred across and standing on the bottom edge.
    p.drawPixmap(QPointF((width() - shown.width()) / 2.0, height() - shown.height()), pm);
    ++painted_;
}

void SpriteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cached frames were scaled for the old size.
    scaled_.clear();
}

}  // namespace ql
