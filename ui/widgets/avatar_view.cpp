#include "ui/widgets/avatar_view.h"

#include <QMouseEvent>
#include <string>
#include <unordered_map>

#include "core/assets.h"
#include "ui/widgets/common.h"

namespace ql {

AvatarView::AvatarView(int size, QWidget* parent) : QLabel(parent), size_(size) {
    setFixedSize(size, size);
    setObjectName("avatar");
}

namespace {

// The round cut of an image at one size, made once: lists show the same few avatars on many rows,
// and smooth-scaling a large image costs more than the rest of a row.
const QPixmap* cut_avatar(const Assets& assets, const std::string& asset_path, int size) {
    static std::unordered_map<std::string, QPixmap> cuts;  // null pixmap: did not load
    const std::string key = assets.file(asset_path).string() + '#' + std::to_string(size);
    auto it = cuts.find(key);
    if (it == cuts.end()) {
        if (cuts.size() > 512) cuts.clear();
        const QPixmap source = asset_pixmap(assets, asset_path);
        it = cuts.emplace(key, source.isNull() ? QPixmap() : circle_pixmap(source, size)).first;
    }
    return it->second.isNull() ? nullptr : &it->second;
}

}  // namespace

std::string AvatarView::set_image(const Assets& assets, const std::string& asset_path,
                                  const std::string& fallback) {
    const QPixmap* cut = cut_avatar(assets, asset_path, size_);
    shown_ = asset_path;
    if (!cut) {
        cut = cut_avatar(assets, fallback, size_);
        shown_ = fallback;
    }
    setPixmap(cut ? *cut : circle_pixmap(QPixmap(), size_));
    return shown_;
}

void AvatarView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace ql
