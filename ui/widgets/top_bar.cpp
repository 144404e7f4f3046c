/*
 * Lays out a screen's title row: left buttons, a title that takes the spare width, and a nested
 * row for the right-hand buttons. Each icon button carries its icon's name in the "glyph"
 * property. When the style changes, the bar reads those names back to draw the icons again, so
 * callers need not keep track of them.
 */
#include "ui/widgets/top_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/theme.h"
#include "ui/widgets/common.h"

namespace ql {

TopBar::TopBar(const Assets& assets, const QString& title, bool with_back, QWidget* parent)
    : QWidget(parent), assets_(assets) {
    setObjectName("topBar");
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(35 + text_px(17));  // 52 px at 100 %: the title's line and its margins
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(8, 4, 8, 4);
    layout_->setSpacing(4);
    if (with_back) {
        back_ = new QPushButton(this);
        back_->setObjectName("backButton");
        // changeEvent finds the icon through this property; without it the arrow would keep its
        // old colour.
        back_->setProperty("glyph", "back");
        back_->setIcon(themed_icon(assets_, "back"));
        back_->setIconSize(QSize(22, 22));
        back_->setToolTip("返回");
        back_->setFocusPolicy(Qt::NoFocus);
        connect(back_, &QPushButton::clicked, this, &TopBar::back_clicked);
        layout_->addWidget(back_);
    }
    title_ = plain_label(title, this, "topTitle");
    title_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // The stretch of 1 gives the title all the spare width and so pushes the right-hand row to the
    // edge.
    layout_->addWidget(title_, 1);
    right_ = new QHBoxLayout();
    right_->setSpacing(2);
    layout_->addLayout(right_);
}

void TopBar::set_title(const QString& title) { title_->setText(title); }

// Buttons are appended, so the order of calls is their order from left to right.
QPushButton* TopBar::add_icon_button(const char* icon, const char* object_name,
                                     const QString& tip) {
    auto* b = new QPushButton(this);
    b->setObjectName(object_name);
    b->setProperty("iconButton", true);
    b->setProperty("glyph", icon);
    b->setIcon(themed_icon(assets_, icon));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    right_->addWidget(b);
    return b;
}

// No "glyph" is set here, so a style change leaves this button's icon alone.
QPushButton* TopBar::add_text_button(const QString& text, const char* object_name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(object_name);
    b->setProperty("textButton", true);
    b->setFocusPolicy(Qt::NoFocus);
    right_->addWidget(b);
    return b;
}

QPushButton* TopBar::add_left_icon_button(const char* icon, const char* object_name,
                                          const QString& tip) {
    auto* b = new QPushButton(this);
    b->setObjectName(object_name);
    b->setProperty("iconButton", true);
    b->setProperty("glyph", icon);
    b->setIcon(themed_icon(assets_, icon));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    // The index is just after the back button, or 0 without one. A second left button therefore
    // lands before the first.
    layout_->insertWidget(back_ ? 1 : 0, b);
    return b;
}

void TopBar::changeEvent(QEvent* event) {
    // A new scheme re-polishes every widget: the glyphs take the new text colour.
    if (event->type() == QEvent::StyleChange) {
        setFixedHeight(35 + text_px(17));
        // The right-hand buttons sit in a nested layout but have the bar as their parent, so a
        // search of direct children finds them too.
        for (auto* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            const QString glyph = b->property("glyph").toString();
            if (!glyph.isEmpty()) b->setIcon(themed_icon(assets_, glyph.toStdString()));
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace ql
