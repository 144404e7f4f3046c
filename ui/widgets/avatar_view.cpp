#include "ui/widgets/avatar_view.h"

#include <QMouseEvent>

#include "core/assets.h"
#include "ui/widgets/common.h"

namespace ql {

AvatarView::AvatarView(int size, QWidget* parent) : QLabel(parent), size_(size) {
    setFixedSize(size, size);
    setObjectName("avatar");
}

std::string AvatarView::set_image(const Assets& assets, const std::string& asset_path,
                                  const std::string& fallback) {
    QPixmap pm = asset_pixmap(assets, asset_path);
    shown_ = asset_path;
    if (pm.isNull()) {
        pm = asset_pixmap(assets, fallback);
        shown_ = fallback;
    }
    setPixmap(circle_pixmap(pm, size_));
    return shown_;
}

void AvatarView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace ql
