/*
 * Bounds the list pane's width, and provides the handle that drags it and the placeholder for an
 * empty page area. The handle resizes nothing itself: it emits dragged with a wanted position
 * while the left button is held, then released once.
 */
#include "ui/shell/two_panes.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme/palette.h"

namespace ql {

namespace {
constexpr int kMinPageWidth = 420;
}

int pane_width_for(int wanted, int window_width) {
    // A window 1000 wide leaves the list at most 580, or kMaxPaneWidth if that is less. The outer
    // max keeps the bound from dropping below kMinPaneWidth in a narrow window, as std::clamp
    // requires.
    const int upper =
        std::max(kMinPaneWidth, std::min(kMaxPaneWidth, window_width - kMinPageWidth));
    return std::clamp(wanted, kMinPaneWidth, upper);
}

PaneHandle::PaneHandle(QWidget* parent) : QWidget(parent) {
    setObjectName("paneHandle");
    setCursor(Qt::SplitHCursor);
    setAccessibleName("调整列表宽度");
}

void PaneHandle::paintEvent(QPaintEvent*) {
    // A one-pixel divider on the list's edge of a wider grip.
    QPainter p(this);
    p.fillRect(QRect(1, 0, 1, height()), theme::color(theme::Role::Divider));
}

void PaneHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // The offset from the divider, drawn at x = 1. Pressed at x = 4 it is 3, so with the handle at
    // 300 the first move reports 301, the divider's own place, and nothing jumps.
    grab_ = event->position().toPoint().x() - 1;
    event->accept();
}

void PaneHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !parentWidget()) return;
    // Measured in the parent, whose coordinates stay put when the handle moves during the drag.
    const QPoint in_parent = mapToParent(event->position().toPoint());
    Q_EMIT dragged(in_parent.x() - grab_);
}

void PaneHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return;
    dragging_ = false;
    event->accept();
    Q_EMIT released();
}

PaneEmptyState::PaneEmptyState(QWidget* parent) : QWidget(parent) {
    setObjectName("paneEmpty");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* title = new QLabel("没有打开的页面", this);
    title->setObjectName("paneEmptyTitle");
    title->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel("从左侧选择一个聊天、联系人或功能。按 Ctrl+K 可以快速查找。", this);
    hint->setObjectName("paneEmptyHint");
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch(1);
    layout->setContentsMargins(40, 0, 40, 0);
    layout->setSpacing(8);
}

}  // namespace ql
