/*
 * Lists the earlier conversations of one private chat, with search and restore, and when opened to
 * start anew also offers the greetings for a fresh conversation. The constructor builds the
 * widgets, then fill makes a row for each archive and filter decides which rows show. rows_ pairs
 * archive ids with row widgets, which is how search hits find their rows. Starting and restoring
 * both go through the chat service; on success the page closes, on failure it stays open with a
 * toast.
 */
#include "ui/contacts/archive_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "core/calendar.h"
#include "core/text.h"
#include "store/chat_ids.h"
#include "ui/chat/chat_overlays.h"
#include "ui/contacts/greeting_choice.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/toast.h"

namespace ql {

namespace {

constexpr int kColumnWidth = 640;
constexpr std::size_t kPreview = 60;  // characters of a line shown

// Trimmed before it is measured, so blanks at the ends do not use up the limit. A line of exactly
// 60 characters stays whole; one of 61 becomes 60 and "…".
QString preview(const std::string& text) {
    std::string shown = text::trim(text);
    if (text::length(shown) > kPreview) shown = text::prefix(shown, kPreview) + "…";
    return qs_isolated(shown);
}

// The 16 characters are 10 of date, a space and 5 of time. The end carries no date, so a
// conversation over several days shows the first day alone.
QString when(double first, double last) {
    // "YYYY-MM-DD hh:mm" of the first line, and the time of the last one.
    const std::string a = calendar::beijing_date_time_text(first).substr(0, 16);
    return QString::fromStdString(a + " – " + calendar::beijing_hhmm(last));
}

// kind is the name of a dynamic property set to true, such as "primary", not a value.
QPushButton* action(const QString& text, const char* name, const char* kind, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty(kind, true);
    b->setMinimumHeight(40);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

ArchivePage::ArchivePage(UiContext& ui, const ArchiveArgs& args, QWidget* parent)
    : StackPage(ui, args.start ? "开始新对话" : "以前的对话", parent),
      chat_id_(private_chat_id(args.operator_id)) {
    setProperty("hubPage", "archive");
    auto [scroll, page] = centred_column(this, kColumnWidth, QMargins(20, 16, 20, 20), 12);
    // The widget inside the scroll area; the labels and buttons below are its children, so they
    // scroll together.
    QWidget* content = page->parentWidget();
    body()->addWidget(scroll, 1);
    // An id that fails the check is blanked, which also leaves out the section for starting anew.
    if (!Database::is_safe_chat_id(chat_id_)) chat_id_.clear();

    if (args.start && !chat_id_.empty()) {
        auto* note =
            plain_label("当前的对话会存入下面的「以前的对话」，随时可以恢复。", content, "hubHint");
        note->setWordWrap(true);
        page->addWidget(note);
        // Greetings are looked up by number. If the id without its prefix is not an integer, the
        // list stays empty and the page announces a blank start.
        const auto id = js::try_int(json(strip_private_prefix(chat_id_)));
        greeting_texts_ = id ? ui_.app.cards().greetings(*id) : std::vector<std::string>();
        if (greeting_texts_.empty()) {
            page->addWidget(plain_label("新对话会从空白开始。", content, "hubHint"));
        } else {
            page->addWidget(plain_label("开场白", content, "cardSection"));
            greetings_ = new QButtonGroup(this);
            // The index serves as the button's id, and start_over uses it to find the full text,
            // so greeting_texts_ must keep its order while the page is open.
            for (std::size_t i = 0; i < greeting_texts_.size(); ++i) {
                // Plain text: a card's greeting is the card author's, never markup.
                page->addWidget(greeting_choice(content, greetings_, static_cast<int>(i),
                                                preview(greeting_texts_[i])));
                // With the first greeting preselected, starting without a choice uses that one.
                if (i == 0) greetings_->button(0)->setChecked(true);
            }
        }
        start_ = action("开始新对话", "startOverButton", "primary", content);
        connect(start_, &QPushButton::clicked, this, &ArchivePage::start_over);
        page->addWidget(start_);
    }

    page->addWidget(plain_label("以前的对话", content, "cardSection"));
    search_ = new QLineEdit(content);
    search_->setObjectName("archiveSearch");
    search_->setPlaceholderText("搜索以前的对话");
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &ArchivePage::filter);
    page->addWidget(search_);
    list_ = new QVBoxLayout();
    list_->setSpacing(8);
    page->addLayout(list_);
    empty_ = plain_label("", content, "hubHint");
    empty_->setWordWrap(true);
    page->addWidget(empty_);
    page->addStretch(1);
    // Comes last because fill and filter use search_, list_ and empty_.
    fill();
}

void ArchivePage::fill() {
    for (auto& [id, w] : rows_) {
        (void)id;
        // deleteLater removes the row when control returns to the event loop; until then it would
        // still be seen beside the new rows.
        w->hide();
        w->deleteLater();
    }
    rows_.clear();
    QWidget* content = search_->parentWidget();
    for (const auto& a : ui_.app.chat().archived_conversations(chat_id_)) {
        auto* row = new QWidget(content);
        row->setObjectName("archiveRow");
        row->setAttribute(Qt::WA_StyledBackground, true);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 8, 8);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(
            plain_label(when(a.first_time, a.last_time) + QString(" · %1 条").arg(a.count), row,
                        "archiveWhen"));
        auto* last = plain_label(preview(a.last_line), row, "archiveLine");
        last->setWordWrap(true);
        texts->addWidget(last);
        line->addLayout(texts, 1);
        auto* restore_button = new QPushButton("恢复", row);
        restore_button->setObjectName("restoreButton");
        restore_button->setCursor(Qt::PointingHandCursor);
        // Copied, because the handler runs long after the loop's reference is gone.
        const std::int64_t id = a.id;
        connect(restore_button, &QPushButton::clicked, this, [this, id] {
            // One question at a time: confirm_ is set while the dialog exists and cleared when it
            // is destroyed, so later presses work again.
            if (confirm_) return;
            confirm_ = new ConfirmDialog(this, "恢复这段对话？当前的对话会存入以前的对话。", "恢复",
                                         [this, id] { restore(id); });
            connect(confirm_, &QObject::destroyed, this, [this] { confirm_ = nullptr; });
        });
        line->addWidget(restore_button);
        list_->addWidget(row);
        rows_.emplace_back(id, row);
    }
    // Applies the text already in the search box to the new rows, and sets the message for an
    // empty list.
    filter(search_->text());
}

void ArchivePage::filter(const QString& text) {
    const std::string query = ss(text);
    std::vector<std::int64_t> hits;
    // A blank query does not search at all; every row is shown. Otherwise the query goes out as
    // typed, with its outer spaces.
    if (!text::trim(query).empty()) hits = ui_.app.chat().search_archives(chat_id_, query);
    int shown = 0;
    for (auto& [id, w] : rows_) {
        const bool show =
            text::trim(query).empty() || std::find(hits.begin(), hits.end(), id) != hits.end();
        w->setVisible(show);
        shown += show ? 1 : 0;
    }
    // Two reasons for an empty list: no archives at all, or none that match. The text is set each
    // time but seen only when no row is shown.
    empty_->setText(rows_.empty() ? "还没有以前的对话。" : "没有找到包含这段文字的对话。");
    empty_->setVisible(shown == 0);
}

std::vector<std::pair<std::int64_t, QWidget*>> ArchivePage::rows() const {
    std::vector<std::pair<std::int64_t, QWidget*>> out;
    for (const auto& r : rows_) {
        // Asks about visibility relative to the parent, so the result follows the filter even
        // while the page itself is not on screen.
        if (r.second->isVisibleTo(r.second->parentWidget())) out.push_back(r);
    }
    return out;
}

void ArchivePage::start_over() {
    // Stays empty when there are no greetings or none is checked. The full greeting is passed on,
    // not the shortened preview.
    std::string greeting;
    if (greetings_ && greetings_->checkedId() >= 0)
        greeting = greeting_texts_[static_cast<std::size_t>(greetings_->checkedId())];
    if (!ui_.app.chat().start_new_conversation(chat_id_, greeting)) {
        show_toast(this, "无法开始新对话：以前的对话未能保存，请检查磁盘空间", true);
        return;
    }
    close_page();
}

void ArchivePage::restore(std::int64_t archive_id) {
    if (!ui_.app.chat().restore_conversation(chat_id_, archive_id)) {
        show_toast(this, "恢复失败：数据目录无法写入，请检查磁盘空间", true);
        return;
    }
    // Both are taken before close_page, so that the lines after it do not read the page's members.
    SceneManager& scenes = ui_.scenes;
    const std::string chat_id = chat_id_;
    // Back to the chat, which shows the restored conversation.
    close_page();
    // If closing has already led back to a chat screen, nothing is pushed, which avoids a second
    // one on top.
    if (scenes.current_path() != "ChatDetail") scenes.push(ChatArgs{chat_id});
}

}  // namespace ql
