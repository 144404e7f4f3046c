#include "ui/velin/schedule_page.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "app/app_context.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

SchedulePage::SchedulePage(UiContext& ui, const json&, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("page");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(ui_.app.assets(), "薇琳的日程", true, this);
    connect(bar, &TopBar::back_clicked, this, [this] { ui_.scenes.pop_scene(); });
    layout->addWidget(bar);

    auto* body = new QVBoxLayout();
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
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    connect(text_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this](const QSizeF& size) {
                const int frame = text_->height() - text_->viewport()->height();
                text_->setMaximumHeight(static_cast<int>(std::ceil(size.height())) + frame + 2);
            });
    body->addWidget(text_);
    body->addStretch(1);
    layout->addLayout(body, 1);
}

}  // namespace ql
