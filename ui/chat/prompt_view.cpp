/*
 * Covers a page with a read-only sheet that shows one prompt text and offers to copy it. The
 * constructor builds the widgets, registers as an event filter on the page and shows the sheet, so
 * creating the object is enough. It then follows the page's size until dismiss() closes it.
 */
#include "ui/chat/prompt_view.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ql {

PromptView::PromptView(QWidget* page, const QString& prompt) : QWidget(page) {
    setObjectName("promptView");
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(8);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel("本轮提示词", this);
    title->setObjectName("promptTitle");
    title->setTextFormat(Qt::PlainText);
    auto* copy = new QPushButton("复制", this);
    copy->setObjectName("copyPrompt");
    copy->setCursor(Qt::PointingHandCursor);
    close_ = new QPushButton("关闭", this);
    close_->setObjectName("closePrompt");
    close_->setCursor(Qt::PointingHandCursor);
    head->addWidget(title, 1);
    head->addWidget(copy);
    head->addWidget(close_);
    col->addLayout(head);
    auto* note = new QLabel(prompt.isEmpty()
                                ? "这个对话在本次启动后还没有发出过请求，发一句话后再来看看。"
                                : "最近一次发给模型的完整内容，人设、记忆与设定集条目都在其中。",
                            this);
    note->setObjectName("promptNote");
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    col->addWidget(note);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("promptText");
    text_->setReadOnly(true);
    text_->setPlainText(prompt);
    text_->setVisible(!prompt.isEmpty());
    col->addWidget(text_, 1);
    // The hidden text box takes no room in the layout, so the stretch is what keeps the note at
    // the top.
    if (prompt.isEmpty()) {
        copy->hide();
        col->addStretch(1);
    }
    // Captures the string by value: the parameter is a reference and may be gone by the time of
    // the click.
    connect(copy, &QPushButton::clicked, this,
            [prompt] { QApplication::clipboard()->setText(prompt); });
    connect(close_, &QPushButton::clicked, this, [this] { dismiss(); });
    page->installEventFilter(this);
    setGeometry(page->rect());
    raise();
    show();
    text_->setFocus();
}

// Hands the focus to the page first, because close() also deletes this widget through
// WA_DeleteOnClose; don't use a pointer to it afterwards.
void PromptView::dismiss() {
    if (parentWidget()) parentWidget()->setFocus();
    close();
}

bool PromptView::eventFilter(QObject* watched, QEvent* event) {
    // No layout sizes the sheet, so without this it would keep its old size when the page is
    // resized.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ql
