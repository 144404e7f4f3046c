/*
 * Builds the parts that editor pages are laid out from. A FormColumn wraps a vertically scrolling
 * area around one width-limited column. Cards go into it through add_card, each card stacks its
 * own rows, and finish closes the column after the last card. Two free functions add behaviour to
 * widgets made elsewhere: one fills a text box from the clipboard, the other ties a layout's
 * bottom margin to the on-screen keyboard.
 */
#include "ui/editors/editor_form.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/settings/toggle_switch.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {
// On a wide window the cards keep a readable width and stand in the middle.
constexpr int kColumnWidth = 640;
}  // namespace

FormCard::FormCard(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName("hubGroup");
    setAttribute(Qt::WA_StyledBackground, true);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(16, 14, 16, 16);
    rows_->setSpacing(12);
    // Without a title the heading line is never built, so heading() and title_label() stay null
    // and must not be used on such a card.
    if (title.isEmpty()) return;
    heading_ = new QHBoxLayout();
    heading_->setSpacing(8);
    title_ = plain_label(title, this, "hubCardTitle");
    heading_->addWidget(title_, 1);
    rows_->addLayout(heading_);
}

void FormCard::add_switch(const QString& label, const QString& hint, ToggleSwitch* toggle) {
    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(plain_label(label, this, "hubSwitchLabel"));
    if (!hint.isEmpty()) {
        QLabel* h = plain_label(hint, this, "hubHint");
        h->setWordWrap(true);
        text->addWidget(h);
    }
    line->addLayout(text, 1);
    // The card becomes the switch's parent and so its owner. The visible label is a separate
    // widget, so its text is also given to the switch for screen readers.
    toggle->setParent(this);
    toggle->setAccessibleName(label);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    rows_->addLayout(line);
}

QLabel* FormCard::add_hint(const QString& text) {
    QLabel* h = plain_label(text, this, "hubHint");
    h->setWordWrap(true);
    rows_->addWidget(h);
    return h;
}

FormColumn::FormColumn(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 14, 16, 20);
    auto* inner = new QWidget(content);
    // The cap applies to the inner widget, not the scrolled content: at a content width of 1000
    // the margins leave 968, the column takes 640 and 164 stay free on either side.
    inner->setMaximumWidth(kColumnWidth);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    centre->addWidget(inner, 1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_);
}

FormCard* FormColumn::add_card(const QString& title) {
    auto* card = new FormCard(title, column_->parentWidget());
    column_->addWidget(card);
    return card;
}

// Call it after the last add_card: the stretch takes the spare height, which would otherwise be
// spread over the cards, and a later card would land beneath it.
void FormColumn::finish() { column_->addStretch(1); }

QPushButton* paste_button(const Assets& assets, QPlainTextEdit* target, QWidget* parent,
                          const char* object_name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(object_name);
    b->setProperty("hubPaste", true);
    b->setIcon(themed_icon(assets, "paste"));
    b->setIconSize(QSize(16, 16));
    b->setText("粘贴");
    b->setToolTip("用剪贴板的内容替换");
    b->setFocusPolicy(Qt::NoFocus);
    // The text box is the connection's context, so the connection ends with the box and the
    // captured pointer is not used after that.
    QObject::connect(b, &QPushButton::clicked, target, [target] {
        const QString text = QGuiApplication::clipboard()->text();
        if (!text.isEmpty()) target->setPlainText(text);
    });
    return b;
}

void keep_above_keyboard(QWidget* page, QBoxLayout* layout) {
    QPointer<QWidget> guard = page;
    auto fit = [guard, layout] {
        if (!guard) return;
        const QInputMethod* im = QGuiApplication::inputMethod();
        int lift = 0;
        if (im->isVisible()) {
            const QRectF kb = im->keyboardRectangle();
            const QScreen* s = guard->screen();
            const qreal screen_h = s ? s->geometry().height() : 0;
            if (screen_h > 0 && kb.height() > 0) {
                // The keyboard's share of the screen is applied to the page's own height: a
                // keyboard of 300 on a screen of 900 lifts a page 600 high by 200.
                lift = static_cast<int>(kb.height() / screen_h * guard->height());
            }
        }
        layout->setContentsMargins(0, 0, 0, lift);
    };
    QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, page,
                     fit);
    QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, page, fit);
}

}  // namespace ql
