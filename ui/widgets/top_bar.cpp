#include "ui/widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/widgets/common.h"

namespace ql {

TopBar::TopBar(const Assets& assets, const QString& title, bool with_back, QWidget* parent)
    : QWidget(parent), assets_(assets) {
    setObjectName("topBar");
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(52);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(8, 4, 8, 4);
    layout_->setSpacing(4);
    if (with_back) {
        back_ = new QPushButton(this);
        back_->setObjectName("backButton");
        back_->setIcon(asset_icon(assets_, "back"));
        back_->setIconSize(QSize(22, 22));
        back_->setToolTip("返回");
        back_->setFocusPolicy(Qt::NoFocus);
        connect(back_, &QPushButton::clicked, this, &TopBar::back_clicked);
        layout_->addWidget(back_);
    }
    title_ = plain_label(title, this, "topTitle");
    title_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    layout_->addWidget(title_, 1);
    right_ = new QHBoxLayout();
    right_->setSpacing(2);
    layout_->addLayout(right_);
}

void TopBar::set_title(const QString& title) { title_->setText(title); }

QPushButton* TopBar::add_icon_button(const char* icon, const char* object_name,
                                     const QString& tip) {
    auto* b = new QPushButton(this);
    b->setObjectName(object_name);
    b->setProperty("iconButton", true);
    b->setIcon(asset_icon(assets_, icon));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    right_->addWidget(b);
    return b;
}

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
    b->setIcon(asset_icon(assets_, icon));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    layout_->insertWidget(back_ ? 1 : 0, b);
    return b;
}

}  // namespace ql
