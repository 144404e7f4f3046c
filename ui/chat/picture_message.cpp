#include "ui/chat/picture_message.h"

#include <QEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <filesystem>
#include <list>
#include <unordered_map>

#include "app/app_context.h"
#include "chat/message_view.h"
#include "media/media_store.h"
#include "ui/chat/message_rows.h"
#include "ui/widgets/common.h"
#include "ui/widgets/picture_viewer.h"

namespace ql {

namespace {

constexpr int kMaxW = 200;
constexpr int kMaxH = 220;
constexpr int kMin = 72;
constexpr std::size_t kCached = 64;

// Thumbnails as shown (scaled to their box), the most recent first: some 10 MB at most, and the
// rows of a chat scrolled back and forth find theirs without the worker.
struct ThumbCache {
    std::list<std::pair<QString, QPixmap>> items;
    std::unordered_map<QString, std::list<std::pair<QString, QPixmap>>::iterator> index;
    const QPixmap* find(const QString& key) {
        auto it = index.find(key);
        if (it == index.end()) return nullptr;
        items.splice(items.begin(), items, it->second);
        return &it->second->second;
    }
    void put(const QString& key, QPixmap image) {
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

// Scaled on the worker: the UI thread only turns the result into a pixmap.
QImage scaled_for(const QImage& image, QSize box, qreal dpr) {
    const QSize target = box * dpr;
    QImage shown = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The middle of a picture whose proportions the box could not follow.
    shown = shown.copy((shown.width() - target.width()) / 2, (shown.height() - target.height()) / 2,
                       target.width(), target.height());
    // Rounded once here, so painting a frame is a plain copy of pixels.
    QImage rounded(target, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter p(&rounded);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(shown));
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(target)), 10 * dpr, 10 * dpr);
    p.end();
    rounded.setDevicePixelRatio(dpr);
    return rounded;
}

QString cache_key(const QString& path, QSize box, qreal dpr) {
    return path + QLatin1Char('|') + QString::number(box.width()) + QLatin1Char('x') +
           QString::number(box.height()) + QLatin1Char('@') + QString::number(dpr);
}

// Opens the viewer on a click (not a drag) inside the row's picture.
class PictureClicks final : public QObject {
public:
    PictureClicks(MessageRow* row, Runtime& runtime, std::filesystem::path data,
                  std::string reference, QString key)
        : QObject(row),
          row_(row),
          runtime_(runtime),
          data_(std::move(data)),
          reference_(std::move(reference)),
          key_(std::move(key)) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            armed_ = e->button() == Qt::LeftButton && row_->picture_rect().contains(e->pos());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            const bool hit =
                armed_ && e->button() == Qt::LeftButton && row_->picture_rect().contains(e->pos());
            armed_ = false;
            if (hit) {
                open();
                return true;
            }
        } else if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (row_->picture_rect().contains(e->pos())) row_->setCursor(Qt::PointingHandCursor);
        }
        return false;
    }

private:
    void open() {
        const auto full = media::resolve(data_, reference_);
        if (!full) return;
        const QPixmap* stand_in = cache().find(key_);
        open_picture_viewer(row_, runtime_, QString::fromStdString(full->string()),
                            stand_in ? stand_in->toImage() : QImage());
    }
    MessageRow* row_;
    Runtime& runtime_;
    std::filesystem::path data_;
    std::string reference_;
    QString key_;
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

bool attach_picture(UiContext& ui, MessageRow* row, const Message& message) {
    const std::optional<MessagePicture> named = message_picture(message);
    if (!named) return false;
    const std::string& picture_ref = named->picture;
    const std::string& thumb_ref = named->thumb;
    // Nothing is opened here: a cached thumbnail needs no disk, the rest goes to the worker,
    // and each file opened is checked against the media folder first.
    if (!media::well_formed(picture_ref) || !media::well_formed(thumb_ref)) return false;
    const QSize size(static_cast<int>(named->width), static_cast<int>(named->height));
    const QSize box = picture_box_for(size);
    row->set_picture_box(box);
    row->setAccessibleName(row->name() + "：图片" +
                           (row->text().isEmpty() ? QString() : "，" + row->text()));
    const std::filesystem::path data = ui.app.database().data_dir();
    const qreal dpr = row->devicePixelRatioF();
    const QString key = cache_key(QString::fromStdString((data / thumb_ref).string()), box, dpr);
    new PictureClicks(row, ui.app.runtime(), data, picture_ref, key);
    if (const QPixmap* known = cache().find(key)) {
        row->set_picture(*known);
        return true;
    }
    QPointer<MessageRow> guard(row);
    ui.app.runtime().off_thread(
        [data, thumb_ref, box, dpr] {
            const auto path = media::resolve(data, thumb_ref);
            if (!path) return QImage();
            QImageReader reader(QString::fromStdString(path->string()));
            reader.setAutoTransform(true);
            // A thumbnail is small; anything claiming to be big is not one of ours.
            const QSize claimed = reader.size();
            if (claimed.width() > 4096 || claimed.height() > 4096) return QImage();
            const QImage image = reader.read();
            return image.isNull() ? image : scaled_for(image, box, dpr);
        },
        [guard, key](QImage image) {
            if (image.isNull()) return;
            QPixmap shown = QPixmap::fromImage(std::move(image));
            cache().put(key, shown);
            if (guard) guard->set_picture(shown);
        });
    return true;
}

}  // namespace ql
