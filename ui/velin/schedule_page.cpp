#include "ui/velin/schedule_page.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_context.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

SchedulePage::SchedulePage(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("page");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(ui_.app.assets(), "薇琳的日程", true, this);
    connect(bar, &TopBar::back_clicked, this, [this] { ui_.scenes.pop_scene(); });
    layout->addWidget(bar);

    auto* body = new QVBoxLayout();
    body_ = body;
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    const VelinStateService& velin = ui_.app.velin();
    std::string now = "现在：" + velin.current_state();
    if (const std::string work = velin.get_current_work(); !work.empty()) now += " · " + work;
    body->addWidget(plain_label(qs(now), this, "scheduleNow"));

    text_ = new QTextEdit(this);
    text_->setObjectName("scheduleText");
    text_->setReadOnly(true);
    text_->setAcceptRichText(false);
    text_->setPlainText(qs(velin.get_schedule_text()));
    // Airier lines than the default; the text itself stays plain.
    QTextCursor cursor(text_->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat fmt;
    fmt.setLineHeight(170, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(fmt);
    // As high as its eight lines, not the whole page; a short window scrolls it instead.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(text_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] { fit_text(); });
    body->addWidget(text_);
    body->addStretch(1);
    layout->addLayout(body, 1);
}

void SchedulePage::fit_text() {
    // The style sheet's border and padding: measured once the area is laid out.
    const int vh = text_->viewport()->height();
    const int frame = text_->isVisible() && vh > 0 && text_->height() > vh
                          ? text_->height() - vh
                          : 2 * text_->frameWidth() + 24;
    const int doc = static_cast<int>(std::ceil(text_->document()->size().height()));
    int wanted = doc + frame + 2;
    // Within the page: what is below the area's top, less the page's bottom margin.
    if (const int top = text_->geometry().top(); top > 0)
        wanted = std::min(wanted, std::max(80, height() - top - 16));
    if (text_->height() != wanted) text_->setFixedHeight(wanted);
}

void SchedulePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fit_text();
}

void SchedulePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // On a wide window the day stays a readable column in the middle.
    const int side = std::max(16, (width() - kMaxColumn) / 2);
    body_->setContentsMargins(side, 16, side, 16);
    fit_text();
}

}  // namespace ql
