#include "ui/widgets/input_bar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ui/widgets/common.h"

namespace ql {

InputBar::InputBar(const Assets& assets, const QString& placeholder, const Look& look,
                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(look.bar_name);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look.margins);
    row->setSpacing(look.spacing);

    input_ = new QLineEdit(this);
    input_->setObjectName(look.input_name);
    input_->setPlaceholderText(placeholder);
    if (look.input_min_height > 0) input_->setMinimumHeight(look.input_min_height);
    row->addWidget(input_, 1);

    send_ = new QPushButton(this);
    send_->setObjectName("sendButton");
    send_->setIcon(asset_icon(assets, "send"));
    send_->setIconSize(QSize(20, 20));
    if (look.send_size > 0) send_->setFixedSize(look.send_size, look.send_size);
    send_->setToolTip("发送");
    send_->setCursor(Qt::PointingHandCursor);
    // Pressing send must not pull the keyboard focus out of the field (an on-screen keyboard
    // stays up).
    send_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(send_);

    connect(send_, &QPushButton::clicked, this, [this] { Q_EMIT send_requested(); });
    connect(input_, &QLineEdit::returnPressed, this, [this] { Q_EMIT send_requested(); });
}

QString InputBar::take_text() {
    const QString text = input_->text().trimmed();
    if (text.isEmpty()) return {};
    input_->clear();
    input_->setFocus();
    return text;
}

void InputBar::set_placeholder(const QString& text) { input_->setPlaceholderText(text); }

}  // namespace ql
