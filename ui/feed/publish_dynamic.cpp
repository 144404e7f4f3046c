/*
 * Builds the page where a post is written and hands the result to the feed service. The picker's
 * choice is kept in chosen_ and also written into the editor as mentions; publish() then sends
 * both the trimmed text and the ids, and leaves the page. Focus keeps coming back to the editor,
 * by the focus proxy at first and by an event filter once the picker hides.
 */
#include "ui/feed/publish_dynamic.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "ui/feed/feed_common.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/operator_multi_select.h"
#include "ui/widgets/top_bar.h"

namespace ql {

PublishDynamic::PublishDynamic(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    const FeedFrame frame = feed_page_frame(ui_, this, "发布动态");
    QVBoxLayout* layout = frame.layout;
    page_layout_ = layout;
    TopBar* bar = frame.bar;
    publish_ = bar->add_text_button("发布", "publishButton");
    connect(publish_, &QPushButton::clicked, this, [this] { publish(); });

    auto* body = new QWidget(this);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(body);
    column->setMaximumWidth(720);
    centre->addWidget(column);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);

    auto* sheet = new QWidget(column);
    sheet->setObjectName("publishSheet");
    sheet->setAttribute(Qt::WA_StyledBackground, true);
    auto* sheet_layout = new QVBoxLayout(sheet);
    sheet_layout->setContentsMargins(14, 14, 14, 12);
    sheet_layout->setSpacing(10);
    editor_ = new QPlainTextEdit(sheet);
    editor_->setObjectName("publishEditor");
    editor_->setPlaceholderText("这一刻的想法……");
    editor_->setMinimumHeight(180);
    sheet_layout->addWidget(editor_, 1);
    // Typing starts at once when the page opens, and goes on after the picker.
    setFocusProxy(editor_);
    auto* tools = new QHBoxLayout();
    at_ = new QPushButton("@ 提到干员", sheet);
    at_->setObjectName("atButton");
    at_->setCursor(Qt::PointingHandCursor);
    connect(at_, &QPushButton::clicked, this, [this] { open_picker(); });
    tools->addWidget(at_);
    tools->addStretch(1);
    sheet_layout->addLayout(tools);
    col->addWidget(sheet);
    auto* hint =
        plain_label("被提到的干员会看到这条动态，并在评论里回应你。", column, "publishHint");
    hint->setWordWrap(true);
    col->addWidget(hint);
    col->addStretch(1);
    layout->addWidget(body, 1);
    // The keyboard's height becomes the bottom margin of the whole page: one 300 high lifts the
    // content by 300, a hidden one gives 0. The input method is looked up again in the slot, and
    // either lookup may yield null.
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this] {
            // With an on-screen keyboard up the page ends above it.
            QInputMethod* method = QGuiApplication::inputMethod();
            const int h = method && method->isVisible()
                              ? static_cast<int>(method->keyboardRectangle().height())
                              : 0;
            page_layout_->setContentsMargins(0, 0, 0, std::max(0, h));
        });
    }
}

void PublishDynamic::open_picker() {
    // The event loop frees an earlier picker later. Since picker_ then points to the new one, a
    // late Hide from the old one no longer moves the focus.
    if (picker_) picker_->deleteLater();
    picker_ = new OperatorMultiSelect(ui_.app, this);
    connect(picker_, &OperatorMultiSelect::operators_selected, this,
            [this](const std::vector<std::int64_t>& ids) { on_operators_selected(ids); });
    picker_->open();
    // Whatever the picker ends with (confirm, cancel, Escape), the keys go back to the text.
    picker_->installEventFilter(this);
}

bool PublishDynamic::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picker_ && event->type() == QEvent::Hide) editor_->setFocus();
    return QWidget::eventFilter(watched, event);
}

void PublishDynamic::on_operators_selected(const std::vector<std::int64_t>& ids) {
    // Replaces the earlier choice as a whole, before the empty check: confirming nobody clears it
    // and the button shows 0, while the text stays as it is.
    chosen_ = ids;
    at_->setText(QString("@ 已选 %1 干员").arg(ids.size()));
    editor_->setFocus();
    if (ids.empty()) return;
    const FeedPeople people = FeedPeople::load(ui_.app);
    QString mention;
    // The space behind the name matters: mention_html makes a link only when white space or the
    // end follows. With "Hi" typed and A and B chosen, the text becomes "Hi @A @B ".
    for (std::int64_t id : ids) mention += "@" + qs(people.operator_name(id)) + " ";
    QString text = editor_->toPlainText();
    if (text.isEmpty()) {
        text = mention;
    } else {
        if (!text.endsWith(' ')) text += ' ';
        text += mention;
    }
    // setPlainText leaves the cursor at the start, so it is moved behind the mentions for typing
    // to go on.
    editor_->setPlainText(text);
    editor_->moveCursor(QTextCursor::End);
}

void PublishDynamic::publish() {
    // White space alone counts as empty and leaves the page open.
    const std::string text = editor_->toPlainText().trimmed().toStdString();
    if (text.empty()) return;
    std::string ids = "[";
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        if (i > 0) ids += ", ";
        ids += std::to_string(chosen_[i]);
    }
    ids += "]";
    ui_.app.runtime().log().private_info(
        "PublishDynamic", "PublishDynamic: 发布动态，内容=" + text + " 艾特干员=" + ids);
    // The operators come from chosen_; they are not read back out of the text.
    ui_.app.dynamics().publish_user_dynamic(text, chosen_);
    ui_.scenes.pop_scene();
}

}  // namespace ql
