#include "ui/chat/picture_message.h"

#include <QEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <list>
#include <unordered_map>

#include "app/app_context.h"
#include "media/media_store.h"
#include "ui/chat/message_rows.h"
#include "ui/widgets/common.h"
#include "ui/widgets/picture_viewer.h"

namespace ql {

namespace {

constexpr int kMaxW = 200;
constexpr int kMaxH = 220;
constexpr int kMin = 72;
constexpr std::size_t kCached = 96;

// Decoded thumbnails by file, the most recent first: a few MB, and the rows of a chat scrolled
// back and forth find theirs without the worker.
struct ThumbCache {
    std::list<std::pair<QString, QImage>> items;
    std::unordered_map<QString, std::list<std::pair<QString, QImage>>::iterator> index;
    const QImage* find(const QString& key) {
        auto it = index.find(key);
        if (it == index.end()) return nullptr;
        items.splice(items.begin(), items, it->second);
        return &it->second->second;
    }
    void put(const QString& key, QImage image) {
        if (auto it = index.find(key); it != index.end()) {
            items.erase(it->second);
            index.erase(it);
        }
        items.emplace_front(key, std::move(image));
        index[key] = items.begin();
        while (items.size() > kCached) {
            index.erase(items.back().first);
            items.pop_back();
        }
    }
    void clear() {
        items.clear();
        index.clear();
    }
};

ThumbCache& cache() {
    static ThumbCache c;
    return c;
}

QPixmap pixmap_for(const QImage& image, QSize box, qreal dpr) {
    const QSize target = box * dpr;
    QImage shown = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The middle of a picture whose proportions the box could not follow.
    shown = shown.copy((shown.width() - target.width()) / 2, (shown.height() - target.height()) / 2,
                       target.width(), target.height());
    shown.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(shown);
}

// Opens the viewer on a click (not a drag) inside the row's picture.
class PictureClicks final : public QObject {
public:
    PictureClicks(MessageRow* row, Runtime& runtime, QString full, QString thumb)
        : QObject(row),
          row_(row),
          runtime_(runtime),
          full_(std::move(full)),
          thumb_(std::move(thumb)) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            armed_ = e->button() == Qt::LeftButton && row_->picture_rect().contains(e->pos());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (armed_ && e->button() == Qt::LeftButton &&
                row_->picture_rect().contains(e->pos())) {
                armed_ = false;
                const QImage* stand_in = cache().find(thumb_);
                open_picture_viewer(row_, runtime_, full_, stand_in ? *stand_in : QImage());
                return true;
            }
            armed_ = false;
        } else if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (row_->picture_rect().contains(e->pos())) row_->setCursor(Qt::PointingHandCursor);
        }
        return false;
    }

private:
    MessageRow* row_;
    Runtime& runtime_;
    QString full_;
    QString thumb_;
    bool armed_ = false;
};

}  // namespace

QSize picture_box_for(QSize picture) {
    if (!picture.isValid() || picture.isEmpty()) return {160, 160};
    QSize box = picture.scaled(kMaxW, kMaxH, Qt::KeepAspectRatio);
    // A panorama or a tall strip still gets a box one can hit; its middle is shown.
    return {std::max(box.width(), kMin), std::max(box.height(), kMin)};
}

void forget_thumbnails() { cache().clear(); }

bool attach_picture(UiContext& ui, MessageRow* row, const json& message) {
    const auto& data = ui.app.database().data_dir();
    const std::string picture_ref = js::get_string(message, PICTURE_KEY);
    const std::string thumb_ref = js::get_string(message, THUMB_KEY, picture_ref);
    const auto full = media::resolve(data, picture_ref);
    const auto thumb = media::resolve(data, thumb_ref);
    if (!full || !thumb) return false;
    QSize size;
    if (const json* s = js::find(message, "picture_size");
        s && s->is_array() && s->size() == 2 && (*s)[0].is_number() && (*s)[1].is_number()) {
        size = QSize(std::clamp(js::to_int((*s)[0], 0), std::int64_t{0}, std::int64_t{1} << 20),
                     std::clamp(js::to_int((*s)[1], 0), std::int64_t{0}, std::int64_t{1} << 20));
    }
    const QSize box = picture_box_for(size);
    row->set_picture_box(box);
    const QString thumb_path = QString::fromStdString(thumb->string());
    new PictureClicks(row, ui.app.runtime(), QString::fromStdString(full->string()), thumb_path);
    const qreal dpr = row->devicePixelRatioF();
    if (const QImage* known = cache().find(thumb_path)) {
        row->set_picture(pixmap_for(*known, box, dpr));
        return true;
    }
    QPointer<MessageRow> guard(row);
    ui.app.runtime().off_thread(
        [thumb_path] {
            QImageReader reader(thumb_path);
            reader.setAutoTransform(true);
            // A thumbnail is small; anything claiming to be big is not one of ours.
            const QSize claimed = reader.size();
            if (claimed.width() > 4096 || claimed.height() > 4096) return QImage();
            return reader.read();
        },
        [guard, thumb_path, box, dpr](QImage image) {
            if (image.isNull()) return;
            cache().put(thumb_path, image);
            if (guard) guard->set_picture(pixmap_for(image, box, dpr));
        });
    return true;
}

}  // namespace ql
