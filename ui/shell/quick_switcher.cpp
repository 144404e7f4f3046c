#include "ui/shell/quick_switcher.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/widgets/common.h"

namespace ql {

std::vector<const SwitcherEntry*> matching_entries(const std::vector<SwitcherEntry>& entries,
                                                   const QString& query, std::size_t limit) {
    const QString q = query.trimmed();
    std::vector<const SwitcherEntry*> out;
    for (const SwitcherEntry& e : entries) {
        if (out.size() >= limit) break;
        if (q.isEmpty() || e.name.contains(q, Qt::CaseInsensitive)) out.push_back(&e);
    }
    return out;
}

QuickSwitcher::QuickSwitcher(QWidget* window, std::vector<SwitcherEntry> entries,
                             std::function<void(const SwitcherEntry&)> open)
    : DimmedLayer(window), entries_(std::move(entries)), open_(std::move(open)) {
    setObjectName("quickSwitcher");
    card_ = new QWidget(this);
    card_->setObjectName("switcherCard");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(12, 12, 12, 10);
    col->setSpacing(6);
    field_ = new QLineEdit(card_);
    field_->setObjectName("switcherField");
    field_->setPlaceholderText("查找聊天或联系人");
    field_->setAccessibleName("快速切换");
    field_->installEventFilter(this);
    col->addWidget(field_);
    list_ = new QVBoxLayout();
    list_->setSpacing(0);
    col->addLayout(list_);
    empty_ = plain_label("没有找到", card_, "switcherEmpty");
    empty_->hide();
    col->addWidget(empty_);
    connect(field_, &QLineEdit::textChanged, this, [this] { refill(); });
    refill();
    place();
    show();
    raise();
    field_->setFocus();
}

void QuickSwitcher::place() {
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
    const int w = std::min(width() - 32, 520);
    card_->setFixedWidth(std::max(w, 200));
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, std::min(96, height() / 8));
}

void QuickSwitcher::refill() {
    for (QPushButton* b : rows_) b->deleteLater();
    rows_.clear();
    shown_ = matching_entries(entries_, field_->text(), kShown);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const SwitcherEntry& e = *shown_[i];
        // The name as plain text: names are typed by users and by imported cards.
        auto* b = new QPushButton(card_);
        b->setText(e.name + (e.chat_id.empty() ? QString("  · 联系人") : QString()));
        b->setProperty("choiceItem", true);
        b->setObjectName(QString("switcherRow%1").arg(i));
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        const int index = static_cast<int>(i);
        connect(b, &QPushButton::clicked, this, [this, index] { choose(index); });
        list_->addWidget(b);
        rows_.push_back(b);
    }
    empty_->setVisible(rows_.empty());
    highlight(rows_.empty() ? -1 : 0);
    if (isVisible()) place();
}

void QuickSwitcher::highlight(int index) {
    highlighted_ = index;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QPushButton* b = rows_[i];
        b->setProperty("highlighted", static_cast<int>(i) == index);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void QuickSwitcher::choose(int index) {
    if (done_ || index < 0 || index >= static_cast<int>(shown_.size())) return;
    const SwitcherEntry chosen = *shown_[static_cast<std::size_t>(index)];
    dismiss();
    if (open_) open_(chosen);
}

void QuickSwitcher::dismiss() {
    if (done_) return;
    done_ = true;
    hide();
    deleteLater();
}

void QuickSwitcher::mousePressEvent(QMouseEvent* event) {
    // A press beside the card closes it, as a menu does.
    DimmedLayer::mousePressEvent(event);
    dismiss();
}

bool QuickSwitcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int n = static_cast<int>(rows_.size());
        switch (key->key()) {
            case Qt::Key_Down:
                if (n > 0) highlight((highlighted_ + 1) % n);
                return true;
            case Qt::Key_Up:
                if (n > 0) highlight((highlighted_ - 1 + n) % n);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                choose(highlighted_);
                return true;
            default:
                break;
        }
    }
    return DimmedLayer::eventFilter(watched, event);
}

}  // namespace ql
