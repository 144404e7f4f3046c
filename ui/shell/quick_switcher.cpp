/*
 * Filters chats and contacts as the user types and hands the chosen one to a callback. Each text
 * change runs refill, which takes up to kShown matches from matching_entries, rebuilds the row
 * buttons and highlights the first. shown_ points into entries_, so entries_ must not grow or be
 * reordered while rows are shown. The rows take no focus, so Up, Down and Enter are caught by an
 * event filter on the field. Enter and a press on a row both end in choose, which dismisses the
 * layer before calling open_.
 */
#include "ui/shell/quick_switcher.h"

#include <QCollator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/widgets/common.h"

namespace ql {

QString pinyin_initials(const QString& name) {
    // The first character of each initial in the Chinese (pinyin) collation: a character sorts
    // at or after the first of its letter and before the first of the next.
    static const QString kFirsts =
        QString::fromUtf8("阿八嚓搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝");
    // Parallel to kFirsts, 23 of each; i, u and v are absent because no pinyin syllable begins
    // with them. An edit to one string alone would shift the letters after it.
    static const char* kLetters = "abcdefghjklmnopqrstwxyz";
    static const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    QString out;
    for (const QChar ch : name) {
        if (ch.isLetter() && ch.unicode() < 0x80) {
            out += ch.toLower();
            continue;
        }
        if (ch.script() != QChar::Script_Han) continue;
        const QString one(ch);
        int lo = 0;
        int hi = static_cast<int>(kFirsts.size());
        // For 琳 (lin), mid goes 11 (妈, after it), 5, 8, then 10 (垃, before it), ending with lo =
        // 11, and kLetters[10] is "l".
        while (lo < hi) {  // the number of firsts at or before the character
            const int mid = (lo + hi) / 2;
            if (collator.compare(QString(kFirsts[mid]), one) <= 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        // Zero means the character sorts before 阿, so it has no letter to give.
        if (lo > 0) out += QChar::fromLatin1(kLetters[lo - 1]);
    }
    return out;
}

// The result points into entries, which is non-const because computed initials are cached there. A
// later change of name would not refresh initials that are already filled.
std::vector<const SwitcherEntry*> matching_entries(std::vector<SwitcherEntry>& entries,
                                                   const QString& query, std::size_t limit) {
    const QString q = query.trimmed();
    static const QRegularExpression latin(QStringLiteral("^[A-Za-z]+$"));
    // A query that mixes in a digit, space or Han character is matched by name only.
    const bool by_initials = latin.match(q).hasMatch();
    std::vector<const SwitcherEntry*> out;
    for (SwitcherEntry& e : entries) {
        // Tested before the entry is looked at, so a limit of 0 gives nothing and entries past the
        // limit cost no collation work.
        if (out.size() >= limit) break;
        if (q.isEmpty() || e.name.contains(q, Qt::CaseInsensitive)) {
            out.push_back(&e);
            continue;
        }
        if (!by_initials) continue;
        if (e.initials.isEmpty()) e.initials = pinyin_initials(e.name);
        // The initials may match anywhere, not just at the start: "l" finds an entry whose
        // initials are "wl".
        if (e.initials.contains(q.toLower())) out.push_back(&e);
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
    // The layer is still hidden, so refill skips its own place; the call after it sizes the card
    // once, before the first show.
    refill();
    place();
    show();
    raise();
    field_->setFocus();
}

void QuickSwitcher::place() {
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
    // A window 1000 wide gives a card of 520, one of 400 gives 368, and one of 220 gives 188,
    // which is raised to 200.
    const int w = std::min(width() - 32, 520);
    card_->setFixedWidth(std::max(w, 200));
    // Style sheet fonts and padding count in the size hint only after polishing, and invalidate
    // drops the hint cached for the previous rows.
    card_->ensurePolished();
    field_->ensurePolished();
    card_->layout()->invalidate();
    card_->resize(card_->width(), card_->layout()->sizeHint().height());
    card_->move((width() - card_->width()) / 2, std::min(96, height() / 8));
}

void QuickSwitcher::refill() {
    // Gone at once, so the card's new height counts only the rows it shows.
    for (QPushButton* b : rows_) delete b;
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
        // The index is enough because rows_ and shown_ are always rebuilt together, so a living
        // button's index fits the current matches.
        connect(b, &QPushButton::clicked, this, [this, index] { choose(index); });
        list_->addWidget(b);
        b->ensurePolished();
        b->show();  // now, so the card's height below counts it
        rows_.push_back(b);
    }
    empty_->setVisible(rows_.empty());
    // -1 stands for no row; choose ignores it, so Enter on an empty result does nothing.
    highlight(rows_.empty() ? -1 : 0);
    if (isVisible()) place();
}

void QuickSwitcher::highlight(int index) {
    highlighted_ = index;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QPushButton* b = rows_[i];
        b->setProperty("highlighted", static_cast<int>(i) == index);
        // A style sheet rule on a dynamic property is evaluated again only when the widget is
        // repolished.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void QuickSwitcher::choose(int index) {
    if (done_ || index < 0 || index >= static_cast<int>(shown_.size())) return;
    // Copied, so the entry given to the callback does not depend on the switcher, which dismiss
    // has already scheduled for deletion.
    const SwitcherEntry chosen = *shown_[static_cast<std::size_t>(index)];
    dismiss();
    if (open_) open_(chosen);
}

void QuickSwitcher::dismiss() {
    if (done_) return;
    done_ = true;
    hide();
    // Deferred because dismiss can run inside a row's clicked signal or the field's key event,
    // whose sender must outlive the call.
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
                // Adding n keeps the remainder from going negative: with 3 rows, Up from 0 gives
                // 2, and Down from 2 gives 0.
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
