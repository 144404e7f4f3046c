/*
 * Builds the scrolling list of notes and the panel that shows one of them in full. The page makes
 * a row per stored note; a click on a row calls back into the page, which hands the row's text and
 * time to a new dialog and then marks the note read. That mark comes back as notes_updated, and
 * the page answers by replacing its rows, so a row never changes its read state in place. Replaced
 * rows and a dismissed dialog are hidden at once but deleted later, because one of their own event
 * handlers may still be running.
 */
#include "ui/velin/notes_list_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_context.h"
#include "core/calendar.h"
#include "core/text.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr std::size_t kPreviewLength = 15;

// A few words on when she wrote it, under the preview.
QString kind_caption(const std::string& type) {
    // Compared with the stored type exactly, in two languages; a type not listed gets the neutral
    // caption at the end.
    if (type == "出门") return "出门前留下";
    if (type == "睡觉") return "睡前留下";
    if (type == "morning") return "早上留下";
    if (type == "noon") return "中午留下";
    if (type == "evening") return "夜里留下";
    return "留言";
}

QLabel* note_glyph(const Assets& assets, QWidget* parent) {
    auto* glyph = new QLabel(parent);
    glyph->setObjectName("noteGlyph");
    glyph->setFixedSize(40, 40);
    glyph->setAlignment(Qt::AlignCenter);
    QPixmap pm = asset_pixmap(assets, "assets/icons/notes.png");
    // Without the picture the label stays blank but keeps its 40x40 box, so the text still lines
    // up with the other rows.
    if (!pm.isNull()) {
        QPixmap small = tinted_pixmap(pm, theme::color(theme::Role::NoteGlyphInk))
                            .scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The longer side is 44 pixels, and a ratio of 2 shows it as 22 logical ones in the 40
        // wide label, with detail to spare for dense screens.
        small.setDevicePixelRatio(2.0);
        glyph->setPixmap(small);
    }
    return glyph;
}

}  // namespace

std::string note_time_text(double timestamp) {
    // The offset is fixed, so the text does not depend on the time zone of the computer.
    const calendar::CivilTime c = calendar::civil_at(timestamp, calendar::kBeijingOffset);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
    return buf;
}

std::string note_preview(const std::string& content) {
    // A content of 15 code points comes back whole; one of 16 becomes its first 15 and three dots,
    // which is longer than what it replaces.
    if (text::length(content) <= kPreviewLength) return content;
    return text::prefix(content, kPreviewLength) + "...";
}

// ------------------------------------------------------------------ row

NoteItem::NoteItem(const Assets& assets, const Note& note, QWidget* parent)
    : QWidget(parent),
      id_(note.id),
      unread_(!note.read),
      content_(note.content),
      timestamp_(note.timestamp) {
    setObjectName("noteItem");
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The style sheet selects on this property. It is set once, before the row is shown, and needs
    // no repolish because a changed note gets a new row.
    setProperty("unread", unread_);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(note_glyph(assets, this), 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout();
    col->setSpacing(3);
    auto* preview = plain_label(qs_isolated(note_preview(content_)), this, "notePreview");
    preview->setProperty("unread", unread_);
    col->addWidget(preview);
    col->addWidget(plain_label(kind_caption(note.type), this, "noteKind"));
    row->addLayout(col, 1);
    auto* right = new QVBoxLayout();
    right->setSpacing(6);
    auto* time = plain_label(qs(note_time_text(timestamp_)), this, "noteTime");
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(time);
    auto* dot = new QLabel(this);
    dot->setObjectName("noteUnread");
    dot->setFixedSize(10, 10);
    dot->setVisible(unread_);
    auto* dot_row = new QHBoxLayout();
    dot_row->addStretch(1);
    dot_row->addWidget(dot);
    right->addLayout(dot_row);
    right->addStretch(1);
    row->addLayout(right);
}

void NoteItem::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Releasing outside the row cancels the click, and a row without a handler ignores it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        on_pressed) {
        // Nothing may touch the row's state after this call: the handler can lead to a rebuild
        // that retires this very row. It survives until the event loop only because it is deleted
        // with deleteLater().
        on_pressed(*this);
    }
}

// ------------------------------------------------------------------ dialog

NoteDialog::NoteDialog(QWidget* page) : QFrame(page) {
    setObjectName("noteDialog");
    hide();
    // A dim layer over the list behind the panel; pressing it closes the note too.
    scrim_ = new QWidget(page);
    // The scrim is the page's child and the panel's sibling, so it can cover the page while the
    // panel lies above it.
    scrim_->setObjectName("noteScrim");
    scrim_->setAttribute(Qt::WA_StyledBackground, true);
    scrim_->hide();
    scrim_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->addWidget(plain_label("薇琳的小纸条", this, "noteDialogTitle"), 1);
    time_ = plain_label("", this, "noteDialogTime");
    head->addWidget(time_);
    layout->addLayout(head);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("noteText");
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(text_, 1);
    close_ = new QPushButton("收好了", this);
    close_->setObjectName("noteClose");
    close_->setProperty("primary", true);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QPushButton::clicked, this, [this] { dismiss(); });
    layout->addWidget(close_, 0, Qt::AlignHCenter);
}

NoteDialog::~NoteDialog() {
    // The panel does not own the scrim as a child and has to remove it here. The guarded pointer
    // is null if the page's teardown got to the scrim first.
    if (scrim_) scrim_->deleteLater();
}

void NoteDialog::set_content(const std::string& content, double timestamp) {
    text_->setPlainText(qs_isolated(content));
    time_->setText(qs(note_time_text(timestamp)));
    // The first placement gives the panel a geometry before it appears, using estimates for the
    // text area's frame. The scrim is raised before the panel, since the last one raised ends on
    // top.
    place();
    scrim_->show();
    scrim_->raise();
    show();
    raise();
    place();  // again, with the text area's frame as the style sheet made it
}

void NoteDialog::place() {
    QWidget* page = parentWidget();
    QWidget* win = window();
    if (!page || !win) return;
    const QSize ws = win->size();
    // In a 1000x700 window the panel is min(900, 800) = 800 wide and at most 500 high. If the text
    // needs 320, its corner is at (100, 190) in the window, which is then mapped to the page's
    // coordinates.
    const int width = std::min(ws.width() - 100, 800);
    const QSize ds(width, std::min(ws.height() - 200, content_height(width)));
    const QPoint corner((ws.width() - ds.width()) / 2, (ws.height() - ds.height()) / 2);
    setGeometry(QRect(page->mapFrom(win, corner), ds));
    if (scrim_) scrim_->setGeometry(page->rect());
}

int NoteDialog::content_height(int width) const {
    // The text laid out at the width it gets inside the panel, plus the panel's other parts.
    // The text area's frame and padding come from the style sheet: measured once it is shown.
    const QMargins m = layout()->contentsMargins();
    const bool measured = text_->isVisible();
    // Until the panel is shown the style sheet's frame cannot be measured, so 8 and 24 stand in
    // for it.
    const int frame_w = measured ? text_->width() - text_->viewport()->width() : 8;
    const int frame_h = measured ? text_->height() - text_->viewport()->height() : 24;
    // A separate document is needed because the layout behind QPlainTextEdit reports its height in
    // lines, not pixels. Font and margin are copied so that it wraps as the visible text does.
    QTextDocument doc;
    doc.setDefaultFont(text_->font());
    doc.setDocumentMargin(text_->document()->documentMargin());
    doc.setPlainText(text_->toPlainText());
    // With a width of 800, side margins of 22 and a frame of 8, the text gets 748. The floor of 40
    // keeps the width positive, as a negative one would turn wrapping off.
    doc.setTextWidth(std::max(width - m.left() - m.right() - frame_w, 40));
    // Short notes still get room for three lines, and fractions are rounded up so the last line is
    // not cut.
    const int text_height = std::max(static_cast<int>(std::ceil(doc.size().height())),
                                     3 * text_->fontMetrics().lineSpacing()) +
                            frame_h + 2;
    const int spacing = layout()->spacing();
    // Header, text and button are three layout items, hence two gaps.
    const int chrome = m.top() + m.bottom() + time_->sizeHint().height() + spacing +
                       close_->sizeHint().height() + spacing;
    return std::min(chrome + text_height, 1000);
}

void NoteDialog::dismiss() {
    // Hidden at once, so a second back action in the same frame does not find it again.
    hide();
    if (scrim_) scrim_->hide();
    // The page's pointer to this panel turns null only when the deletion happens; until then it
    // still leads to the hidden panel.
    deleteLater();
}

bool NoteDialog::eventFilter(QObject* watched, QEvent* event) {
    // The scrim has no class of its own, so its releases are caught here, whichever button was
    // used.
    if (watched == scrim_ && event->type() == QEvent::MouseButtonRelease) {
        dismiss();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// ------------------------------------------------------------------ page

NotesListPage::NotesListPage(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("page");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(ui_.app.assets(), "留言纸条", true, this);
    connect(bar, &TopBar::back_clicked, this, [this] { ui_.scenes.pop_scene(); });
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("notesScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName("notesContent");
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(14, 14, 14, 14);
    list_->setSpacing(10);
    empty_ = plain_label("还没有纸条。她出门或睡前，会给你留几句话。", content, "notesEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    // The label and the stretch stay last: rows are inserted before them, and the stretch keeps a
    // short list at the top.
    list_->addWidget(empty_);
    list_->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    rebuild();
    connections_ += ui_.app.notes().notes_updated.connect([this] { rebuild(); });
}

void NotesListPage::rebuild() {
    // Rows go at the end of the frame: the press that led here may still be on the stack.
    for (NoteItem* old : findChildren<NoteItem*>()) {
        // A second rebuild in the same frame finds these rows again; removing them and asking for
        // deletion twice does no harm.
        list_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    int at = 0;
    for (const Note& note : ui_.app.notes().get_notes()) {
        auto* item = new NoteItem(ui_.app.assets(), note, list_->parentWidget());
        item->on_pressed = [this](NoteItem& row) { open_note(row); };
        // Inserting at a running index keeps the service's order, and the index ends as the number
        // of rows.
        list_->insertWidget(at++, item);
    }
    empty_->setVisible(at == 0);
}

void NotesListPage::open_note(const NoteItem& item) {
    const std::int64_t id = item.note_id();
    // An earlier panel takes its scrim with it when it is destroyed.
    if (dialog_) dialog_->deleteLater();
    dialog_ = new NoteDialog(this);
    // This has to come before the note is marked read, since the rebuild that follows retires the
    // row behind item.
    dialog_->set_content(item.content(), item.timestamp());
    ui_.app.notes().mark_as_read(id);  // announces notes_updated, which rebuilds the list
}

void NotesListPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel is in no layout, so it and its scrim must be moved by hand.
    if (dialog_) dialog_->place();
}

}  // namespace ql
