#include "ui/widgets/input_bar.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/widgets/common.h"

namespace ql {

// ------------------------------------------------------------------ ChatInput

ChatInput::ChatInput(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fit(); });
    fit();
}

int ChatInput::line_count() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        lines += layout ? std::max(1, layout->lineCount()) : 1;
    }
    return std::max(1, lines);
}

int ChatInput::height_for(int content_height) const {
    // A style sheet's border and padding sit between the widget and its viewport. Shown, the
    // viewport follows every resize at once and the difference is measured; hidden, its resize
    // waits for the show, and the frame width is the best guess until then.
    const QMargins m = contentsMargins();
    int chrome = 2 * frameWidth() + m.top() + m.bottom();
    if (const int vh = viewport()->height(); isVisible() && vh > 0 && height() > vh)
        chrome = height() - vh;
    return content_height + chrome;
}

void ChatInput::fit() {
    const QFontMetrics fm(font());
    const int margin = static_cast<int>(std::ceil(2 * document()->documentMargin()));
    const int content = static_cast<int>(std::ceil(document()->size().height()));
    // Lines as laid out: a fallback font for CJK text makes them taller than the metrics say.
    const double line = std::max<double>(fm.lineSpacing(), double(content - margin) / line_count());
    const int one = static_cast<int>(std::ceil(line)) + margin;
    const int most = static_cast<int>(std::ceil(kMaxLines * line)) + margin;
    const int h = std::max(min_height_, height_for(std::clamp(content, one, most)));
    // Beyond five lines the text scrolls inside the field.
    setVerticalScrollBarPolicy(content > most ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (h == fitted_) return;
    fitted_ = h;
    setFixedHeight(h);
    updateGeometry();
    Q_EMIT height_changed();
}

void ChatInput::set_min_height(int pixels) {
    min_height_ = pixels;
    fitted_ = 0;
    fit();
}

QSize ChatInput::sizeHint() const { return {QTextEdit::sizeHint().width(), fitted_}; }
QSize ChatInput::minimumSizeHint() const { return {60, fitted_}; }

void ChatInput::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        insertPlainText("\n");
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (enter) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ChatInput::canInsertFromMimeData(const QMimeData* source) const {
    return (mime_taker_ && mime_taker_(source, false)) || QTextEdit::canInsertFromMimeData(source);
}

void ChatInput::insertFromMimeData(const QMimeData* source) {
    if (mime_taker_ && mime_taker_(source, true)) return;
    QTextEdit::insertFromMimeData(source);
}

void ChatInput::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fit();
}

void ChatInput::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    fit();  // now with the measured frame
}

void ChatInput::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // A style sheet arriving changes the font and the padding the height is made of.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitted_ = 0;
        fit();
    }
}

// ------------------------------------------------------------------ InputBar

InputBar::InputBar(const Assets& assets, const QString& placeholder, const Look& look,
                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(look.bar_name);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look.margins);
    row->setSpacing(look.spacing);

    input_ = new ChatInput(this);
    input_->setObjectName(look.input_name);
    input_->setPlaceholderText(placeholder);
    // A screen reader names the field by what it is for; the hint goes away once typed in.
    input_->setAccessibleName(placeholder.isEmpty() ? QString("输入消息") : placeholder);
    if (look.input_min_height > 0) input_->set_min_height(look.input_min_height);
    row->addWidget(input_, 1, Qt::AlignBottom);

    send_ = new QPushButton(this);
    send_->setObjectName("sendButton");
    send_->setIcon(asset_icon(assets, "send"));
    send_->setIconSize(QSize(20, 20));
    if (look.send_size > 0) send_->setFixedSize(look.send_size, look.send_size);
    send_->setToolTip("发送（Shift+Enter 换行）");
    send_->setAccessibleName("发送");
    send_->setCursor(Qt::PointingHandCursor);
    // Pressing send must not pull the keyboard focus out of the field (an on-screen keyboard
    // stays up).
    send_->setFocusPolicy(Qt::NoFocus);
    // The button stays by the last line while the field grows.
    row->addWidget(send_, 0, Qt::AlignBottom);

    connect(send_, &QPushButton::clicked, this, [this] { Q_EMIT send_requested(); });
    connect(input_, &ChatInput::submitted, this, [this] { Q_EMIT send_requested(); });
    connect(input_, &ChatInput::height_changed, this, [this] { Q_EMIT height_changed(); });
}

QString InputBar::take_text() {
    const QString text = input_->text().trimmed();
    if (text.isEmpty()) return {};
    input_->clear();
    input_->setFocus();
    return text;
}

void InputBar::set_placeholder(const QString& text) { input_->setPlaceholderText(text); }

QPushButton* InputBar::add_tool_button(const Assets& assets, const char* icon,
                                       const char* object_name, const QString& tip) {
    auto* b = new QPushButton(this);
    b->setObjectName(object_name);
    b->setProperty("inputTool", true);
    b->setIcon(themed_icon(assets, icon));
    b->setProperty("toolIcon", QString::fromLatin1(icon));
    tool_assets_ = &assets;
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(36, 36);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);  // the field keeps the focus, as with send
    static_cast<QHBoxLayout*>(layout())->insertWidget(tools_++, b, 0, Qt::AlignBottom);
    return b;
}

void InputBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::StyleChange || !tool_assets_) return;
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        const QString icon = b->property("toolIcon").toString();
        if (!icon.isEmpty()) b->setIcon(themed_icon(*tool_assets_, icon.toStdString()));
    }
}

void InputBar::add_leading_widget(QWidget* widget) {
    widget->setParent(this);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, widget, 0, Qt::AlignBottom);
    ++tools_;  // the tool buttons follow it
}

}  // namespace ql
