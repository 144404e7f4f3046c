/*
 * Turns typed text into a query, sends it to the search service and flattens the answer into one
 * list of section titles, name matches and text hits. SearchPage builds the rows, the model holds
 * them, and the delegate paints them straight from the model's records. Names are matched here
 * against the database tables, while text hits come from the service. The text last asked for
 * stays in asked_: an answer to any other text is dropped, and opening a message hit hands that
 * text on to the chat.
 */
#include "ui/search/search_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "app/app_context.h"
#include "core/text.h"
#include "store/chat_ids.h"
#include "store/database.h"
#include "store/records.h"
#include "ui/chat/chat_common.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme/palette.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

// Only type and title are set; the fields that say where a tap goes keep their defaults, which is
// fine because open_row() returns early for a section.
SearchRow section(const QString& title) {
    SearchRow r;
    r.type = SearchRow::Type::Section;
    r.title = title;
    return r;
}

// Layout in pixels. The text column starts at kSide + kAvatar + 12 = 68, and paint() has to fit
// two lines of text into the kRowHeight that sizeHint() gives the view.
constexpr int kSide = 16;
constexpr int kAvatar = 40;
constexpr int kSectionHeight = 32;
constexpr int kRowHeight = 64;
constexpr int kContext = 10;  // characters shown before the first hit of a long line

// Functions rather than constants, so each paint asks the theme again; a constant would keep the
// colour that was current when it was first built.
QColor kBackground() { return theme::color(theme::Role::Surface); }
QColor kSelected() { return theme::color(theme::Role::SearchSelected); }
QColor kSectionBack() { return theme::color(theme::Role::SearchSection); }
QColor kSectionText() { return theme::color(theme::Role::TextStatus); }
QColor kName() { return theme::color(theme::Role::Text); }
QColor kSnippet() { return theme::color(theme::Role::SearchSnippet); }
QColor kTime() { return theme::color(theme::Role::TextTime); }
QColor kMarkBack() { return theme::color(theme::Role::SearchMark); }
QColor kMarkText() { return theme::color(theme::Role::OnSearchHit); }
QColor kDivider() { return theme::color(theme::Role::DividerSoft); }

// UTF-16 length of the first `bytes` bytes of s.
int utf16_length(std::string_view s, std::size_t bytes) {
    // Search spans count UTF-8 bytes, while QString and QTextLayout count UTF-16 units. A prefix
    // of two Chinese characters is 6 bytes and gives 2; an emoji of 4 bytes gives 2 as well.
    // `bytes` must end on a character boundary, since a split character decodes to replacement
    // characters and the count goes wrong.
    return static_cast<int>(QString::fromUtf8(s.data(), static_cast<qsizetype>(bytes)).size());
}

// The line as a snippet: from a little before its first hit when that lies far in, one line,
// with the hits as (start, length) in the snippet's UTF-16 units.
std::pair<QString, std::vector<std::pair<int, int>>> snippet(
    const std::string& text, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    QString full = QString::fromStdString(text);
    // One character for one, so offsets measured in `text` still hold in `full`.
    full.replace('\n', ' ');
    std::vector<std::pair<int, int>> marks;
    for (const auto& [b, e] : spans) {
        // Both ends are measured from the start of the text and subtracted, which keeps start and
        // length in the same unit.
        const int start = utf16_length(text, b);
        marks.emplace_back(start, utf16_length(text, e) - start);
    }
    int cut = 0;
    // The 4 extra characters keep a line whole when cutting would save next to nothing: a first
    // hit at 14 leaves it alone, one at 15 cuts 5. The spans must come in text order, because the
    // first one alone decides the cut.
    if (!marks.empty() && marks.front().first > kContext + 4) cut = marks.front().first - kContext;
    if (cut > 0) {
        full = "…" + full.mid(cut);
        // The + 1 is for the ellipsis put in front. With a first hit at 20 the cut is 10 and the
        // mark moves to 20 - 10 + 1 = 11.
        for (auto& m : marks) m.first = m.first - cut + 1;
    }
    return {full, marks};
}

// A private chat takes its title from the operator whose id is in the chat id, not from the chat's
// own name. Both branches have a fallback, so an unknown operator or an unnamed group still gets a
// readable title.
QString chat_title(const Chat& chat, const OperatorDirectory& operators) {
    if (!chat.is_group()) {
        const OperatorInfo op = operators.find(strip_private_prefix(chat.id));
        return op.known ? qs(op.name) : QString("未知干员");
    }
    return qs(chat.name.empty() ? std::string("群聊") : chat.name);
}

// The font scaled, whether the style sheet gave it in points or in pixels.
QFont scaled(QFont f, double factor) {
    // A QFont knows only the unit it was set in and reports -1 for the other, so each is tested
    // before use. Pixels are rounded and kept at 1 or more: 14 * 0.86 = 12.04 becomes 12.
    if (f.pixelSize() > 0) {
        f.setPixelSize(std::max(1, static_cast<int>(f.pixelSize() * factor + 0.5)));
    } else if (f.pointSizeF() > 0) {
        f.setPointSizeF(f.pointSizeF() * factor);
    }
    return f;
}

}  // namespace

// ---------------------------------------------------------------- model

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so any valid parent must report 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    // row() indexes the vector without a check, so the bounds are tested here first.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SearchRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // The whole row as one line of text, for assistive tools and anything else that asks
            // the model; the delegate does not use it. A section has no detail or time, so it
            // gives its title alone.
            return r.type == SearchRow::Type::Section ? r.title
                                                      : r.title + "：" + r.detail + " " + r.time;
        case RowRole:
            return index.row();
        default:
            return {};
    }
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Section titles are not stops for the keyboard.
    if (row(index.row()).type == SearchRow::Type::Section) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void SearchResultsModel::set_rows(std::vector<SearchRow> rows) {
    // The swap must sit between the two reset calls, so that views drop their indexes into the old
    // rows. References taken from row() are dead after this as well.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// ---------------------------------------------------------------- delegate

SearchResultsDelegate::SearchResultsDelegate(const SearchResultsModel& model, const UiContext& ui,
                                             QObject* parent)
    : QStyledItemDelegate(parent), model_(model), ui_(ui) {}

QSize SearchResultsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    // Sections and rows differ in height, which is why the page turns uniform item sizes off.
    const auto& r = model_.row(index.row());
    return {option.rect.width(), r.type == SearchRow::Type::Section ? kSectionHeight : kRowHeight};
}

// Paints from back to front: fill, focus ring, divider, avatar, time, then the name and the
// snippet. Later steps rely on earlier ones, since the width of the time decides how much room the
// name gets.
void SearchResultsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const SearchRow& r = model_.row(index.row());
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (r.type == SearchRow::Type::Section) {
        p->fillRect(rect, kSectionBack());
        p->setFont(scaled(option.font, 0.86));
        p->setPen(kSectionText());
        p->drawText(rect.adjusted(kSide, 0, -kSide, 0), Qt::AlignVCenter | Qt::AlignLeft, r.title);
        // This branch leaves early, so it needs its own restore() to balance the save() above.
        p->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // Selected and hovered rows share one fill; the ring below is what tells the focused row
    // apart.
    p->fillRect(rect, selected || hovered ? kSelected() : kBackground());
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's place, drawn as the app draws focus: a soft ring inside the row.
        p->setPen(QPen(theme::color(theme::Role::FocusRing), 2));
        p->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 6, 6);
    }
    p->setPen(kDivider());
    // The divider starts at the text column, 16 + 40 + 12 = 68 pixels in, and leaves the avatar's
    // side clear.
    p->drawLine(rect.left() + kSide + kAvatar + 12, rect.bottom(), rect.right(), rect.bottom());

    const QPixmap avatar =
        round_avatar(ui_.app.assets(), r.avatar, r.avatar_fallback, kAvatar, nullptr);
    p->drawPixmap(rect.left() + kSide, rect.top() + (rect.height() - kAvatar) / 2, avatar);

    const int text_left = rect.left() + kSide + kAvatar + 12;
    // QRect::right() is the last pixel inside the rectangle. For a row 400 wide at x = 0 this
    // gives 399 - 16 - 68 = 315.
    const int text_width = rect.right() - kSide - text_left;
    const QFont name_font = option.font;
    const QFont small = scaled(option.font, 0.86);
    const QFontMetrics name_fm(name_font), small_fm(small);

    const bool two_lines = !r.detail.isEmpty();
    // A row without detail, such as a name match, centres its single line: a 20 pixel font in 64
    // pixels starts at 22. With a snippet the name starts at 12 to leave room below.
    const int name_y =
        two_lines ? rect.top() + 12 : rect.top() + (rect.height() - name_fm.height()) / 2;
    int time_width = 0;
    if (!r.time.isEmpty()) {
        // The 8 pixels are the gap between the name and the time; the sum is taken off the name's
        // width further down, so a long name is elided before it reaches the time.
        time_width = small_fm.horizontalAdvance(r.time) + 8;
        p->setFont(small);
        p->setPen(kTime());
        p->drawText(QRect(text_left, name_y, text_width, name_fm.height()),
                    Qt::AlignRight | Qt::AlignVCenter, r.time);
    }
    // Names and lines come from outside: isolated, so a direction override in one cannot
    // reorder the rest of the row.
    auto draw_marked = [&](const QString& s, const std::vector<std::pair<int, int>>& marks,
                           const QFont& font, const QColor& colour, int y, int width) {
        const QFontMetrics fm(font);
        // Elided before the isolate characters go on, so the closing one is never cut off. What
        // remains is a prefix of `s` plus an ellipsis, so the marks still point at the right
        // characters.
        const QString shown = fm.elidedText(s, Qt::ElideRight, width);
        QString isolated = QChar(0x2068) + shown + QChar(0x2069);
        QTextLayout layout(isolated, font);
        QList<QTextLayout::FormatRange> ranges;
        for (const auto& [start, length] : marks) {
            // Marks are fitted to the elided text. With 20 units shown, a mark at 25 is skipped
            // and one of (18, 5) is shortened to 2 units.
            if (start >= shown.size()) continue;
            QTextLayout::FormatRange fr;
            // One further along, because the opening isolate character takes position 0.
            fr.start = start + 1;
            fr.length = std::min(length, static_cast<int>(shown.size()) - start);
            fr.format.setBackground(kMarkBack());
            fr.format.setForeground(kMarkText());
            ranges.append(fr);
        }
        layout.setFormats(ranges);
        layout.beginLayout();
        // One line only is laid out, so a row cannot grow beyond the height from sizeHint().
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();
        p->setPen(colour);
        layout.draw(p, QPointF(text_left, y));
    };
    // Marks belong to one of the two texts: to the title in a name match, to the snippet in a hit.
    // Passing them to the other would highlight unrelated characters.
    draw_marked(r.title,
                r.type == SearchRow::Type::Chat ? r.marks : std::vector<std::pair<int, int>>{},
                name_font, kName(), name_y, text_width - time_width);
    if (two_lines) {
        // The time stands on the first line only, so the snippet may use the full width.
        draw_marked(r.detail,
                    r.type == SearchRow::Type::Hit ? r.marks : std::vector<std::pair<int, int>>{},
                    small, kSnippet(), name_y + name_fm.height() + 4, text_width);
    }
    p->restore();
}

// ---------------------------------------------------------------- page

SearchPage::SearchPage(UiContext& ui, const SearchArgs& args, QWidget* parent)
    : QWidget(parent), ui_(ui) {
    setObjectName("searchPage");
    // A page of the stack: its own background over the screens below.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new TopBar(ui_.app.assets(), "搜索", true, this);
    connect(bar, &TopBar::back_clicked, this, [this] { ui_.scenes.pop_scene(); });
    outer->addWidget(bar);
    // On a wide window the results keep the column of the other pages, centred.
    QVBoxLayout* layout = centred_column(this, outer, 720);
    QWidget* column = layout->parentWidget();
    layout->setSpacing(0);

    field_ = new QLineEdit(column);
    field_->setObjectName("searchField");
    field_->setPlaceholderText("搜索聊天记录、联系人、动态和便签");
    field_->setAccessibleName("搜索");
    field_->setClearButtonEnabled(true);
    auto* field_row = new QVBoxLayout();
    field_row->setContentsMargins(12, 8, 12, 8);
    field_row->addWidget(field_);
    layout->addLayout(field_row);

    status_ = plain_label("", column, "searchStatus");
    status_->setAlignment(Qt::AlignCenter);
    status_->setContentsMargins(12, 6, 12, 6);
    status_->hide();
    layout->addWidget(status_);

    model_ = new SearchResultsModel(this);
    list_ = new QListView(column);
    list_->setObjectName("searchResults");
    list_->setAccessibleName("搜索结果");
    list_->setModel(model_);
    // The delegate keeps a reference to the model and reads it on every paint, so the model must
    // live as long as the list shows rows.
    list_->setItemDelegate(new SearchResultsDelegate(*model_, ui_, list_));
    // With uniform sizes the view would take one row's height for all, although sections are 32
    // high and the others 64.
    list_->setUniformItemSizes(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);
    connect(list_, &QListView::activated, this,
            [this](const QModelIndex& i) { open_row(i.row()); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { open_row(i.row()); });

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(150);
    connect(debounce_, &QTimer::timeout, this, [this] { run_query(); });
    // Each change restarts the single-shot timer, so a query runs 150 ms after the last change and
    // not once per key.
    connect(field_, &QLineEdit::textChanged, this, [this] { debounce_->start(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // Enter asks at once; without the stop the waiting timer would ask for the same text
        // again.
        debounce_->stop();
        run_query();
    });
    // The answer so far was given while the index was still being built: ask again once it is.
    connections_ += ui_.app.search().caught_up.connect([this] {
        if (!field_->text().trimmed().isEmpty()) run_query();
    });

    // A query handed in with the page is asked straight away, without the pause for typing.
    if (!args.query.empty()) {
        field_->setText(QString::fromStdString(args.query));
        run_query();
    }
    field_->setFocus();
}

// Sends the trimmed text to the search service; the rows change only once the answer comes back,
// except for an empty query, which clears them here.
void SearchPage::run_query() {
    const std::string query = text::trim(field_->text().toStdString());
    // Set before the early return and before the search starts. After the field is cleared, a late
    // answer for the old text then no longer matches and cannot refill the list.
    asked_ = query;
    if (query.empty()) {
        model_->set_rows({});
        status_->hide();
        return;
    }
    SearchScope scope;
    // The answer carries at most this many hits but also a total, and show_answer() compares the
    // two for its status line.
    scope.limit = 60;
    ui_.app.search().search(query, scope,
                            [guard = QPointer<SearchPage>(this), query](SearchAnswer a) {
                                if (!guard || guard->asked_ != query)
                                    return;  // a newer query is on its way
                                guard->show_answer(a);
                            });
}

// Finds contacts and groups by name. The rows hold copies of what they need, so nothing points
// into the tables once the reads are over.
std::vector<SearchRow> SearchPage::name_rows(const std::string& query) const {
    std::vector<SearchRow> rows;
    // Tests the name and, as a side effect, stores the hits as marks in `r`. Each record starts
    // with a fresh row, so a name that does not match leaves nothing behind.
    auto marked = [&](const std::string& name, SearchRow& r) {
        const auto spans = search::find_spans(name, query);
        for (const auto& [b, e] : spans) {
            const int start = utf16_length(name, b);
            r.marks.emplace_back(start, utf16_length(name, e) - start);
        }
        return !spans.empty();
    };
    Database& db = ui_.app.database();
    // Contacts: every operator the user has, whether or not a chat with them exists yet.
    db.read_table(OPERATORS_FILE, [&](const json& table) {
        const RecordTable<Operator> records(table);
        for (const auto& [key, op] : records.rows()) {
            SearchRow r;
            // The flag is tested first, which spares locked operators the text search.
            if (!op.is_unlocked || !marked(op.name, r)) continue;
            r.type = SearchRow::Type::Chat;
            r.title = qs(op.name);
            r.operator_id = op.id;
            // Built from the operator's id, since there may be no chat record to take it from.
            r.chat_id = private_chat_id(op.id);
            r.avatar = op.avatar.empty() ? kDefaultAvatar : avatar_asset(op.avatar);
            r.avatar_fallback = kDefaultAvatar;
            rows.push_back(std::move(r));
        }
    });
    db.read_table(CHATS_FILE, [&](const json& table) {
        const RecordTable<Chat> records(table);
        for (const auto& [key, chat] : records.rows()) {
            const std::string name = chat.name.empty() ? std::string("群聊") : chat.name;
            SearchRow r;
            // Private chats are left out because the contacts above already cover them; hidden
            // groups are left out altogether.
            if (!chat.is_group() || chat.hidden || !marked(name, r)) continue;
            r.type = SearchRow::Type::Chat;
            r.title = qs(name);
            r.chat_id = chat.id;
            r.avatar = avatar_asset(chat.avatar.empty() ? "group_avatar_1.png" : chat.avatar);
            r.avatar_fallback = "assets/avatars/avatar_group.png";
            rows.push_back(std::move(r));
        }
    });
    return rows;
}

// Rebuilds the whole list from one answer: names first, then message hits under a title for each
// chat, then the other kinds, and last the status line.
void SearchPage::show_answer(const SearchAnswer& answer) {
    std::vector<SearchRow> rows;
    // Matched against the answer's query and not the field, so names and hits belong to the same
    // text even if typing went on.
    std::vector<SearchRow> names = name_rows(answer.query);
    const bool names_found = !names.empty();
    if (!names.empty()) {
        rows.push_back(section("联系人与群聊"));
        for (auto& n : names) rows.push_back(std::move(n));
    }
    OperatorDirectory operators;
    operators.load(ui_.app.database());
    // Copied out by id, because the titles are looked up after the read has finished.
    std::map<std::string, Chat> chats;
    ui_.app.database().read_table(CHATS_FILE, [&](const json& table) {
        const RecordTable<Chat> records(table);
        for (const auto& [key, chat] : records.rows()) chats.emplace(key, chat);
    });
    // Taken once, so the times of all rows are measured from the same moment.
    const double now = ui_.app.runtime().now();
    auto hit_row = [&](const SearchHit& h) {
        SearchRow r;
        r.type = SearchRow::Type::Hit;
        r.kind = h.kind;
        r.chat_id = h.chat_id;
        r.ref = h.ref;
        r.post_id = h.post_id;
        const OperatorInfo op = operators.find(h.sender_id);
        // Sender 0 is shown as the user, with the user's own avatar; other ids are looked up in
        // the operator directory.
        if (h.sender_id == 0) {
            r.title = "我";
            r.avatar = avatar_asset(ui_.app.user().get_avatar());
        } else {
            r.title = op.known ? qs(op.name) : QString("干员");
            r.avatar = op.avatar;
        }
        r.avatar_fallback = kDefaultAvatar;
        r.time = list_time_text(h.timestamp, now);
        auto [text, marks] = snippet(h.text, h.spans);
        r.detail = text;
        r.marks = std::move(marks);
        return r;
    };
    // Lines of chats, grouped by chat in the order of each chat's newest hit.
    std::vector<std::string> chat_order;
    // These point into answer.hits, which stays unchanged until the function returns; the rows
    // themselves get copies.
    std::map<std::string, std::vector<const SearchHit*>> by_chat;
    std::vector<const SearchHit*> others;
    for (const auto& h : answer.hits) {
        if (h.kind != SearchKind::Message) {
            others.push_back(&h);
            continue;
        }
        // Tested before the line below, because operator[] creates the entry. Hits from chats A,
        // B, A give the order A, B, with two hits under A and one under B.
        if (!by_chat.count(h.chat_id)) chat_order.push_back(h.chat_id);
        by_chat[h.chat_id].push_back(&h);
    }
    for (const auto& chat_id : chat_order) {
        auto it = chats.find(chat_id);
        QString title;
        if (it != chats.end()) {
            title = chat_title(it->second, operators);
        } else if (chat_id.starts_with("private_")) {
            Chat private_chat;  // a private chat is named after its operator, record or not
            private_chat.id = chat_id;
            title = chat_title(private_chat, operators);
        } else {
            title = "已删除的群聊";
        }
        // Counts the hits in this answer, so with a limited answer a chat may hold more matches
        // than its title says.
        rows.push_back(
            section(title + " · " + QString::number(by_chat[chat_id].size()) + " 条相关记录"));
        for (const SearchHit* h : by_chat[chat_id]) rows.push_back(hit_row(*h));
    }
    if (!others.empty()) {
        rows.push_back(section("动态与便签"));
        for (const SearchHit* h : others) rows.push_back(hit_row(*h));
    }
    // Read before the move below, after which `rows` no longer tells whether anything was found.
    const bool nothing = rows.empty();
    model_->set_rows(std::move(rows));
    // Tested first, because while the index is being built neither an empty result nor a total is
    // final.
    if (answer.still_indexing) {
        status_->setText("正在整理聊天记录，结果还会增加…");
        status_->show();
    } else if (nothing) {
        status_->setText("没有找到“" + qs(answer.query) + "”相关的内容");
        status_->show();
    } else if (answer.total == 0 && names_found) {
        status_->setText("聊天记录中没有“" + qs(answer.query) + "”");
        status_->show();
    } else {
        // The total may exceed the hits sent along: with 135 matches and 60 hits the line names
        // both numbers, otherwise the total alone.
        status_->setText(answer.total > static_cast<std::int64_t>(answer.hits.size())
                             ? "共 " + QString::number(answer.total) + " 条，显示最近的 " +
                                   QString::number(answer.hits.size()) + " 条"
                             : "共 " + QString::number(answer.total) + " 条");
        status_->show();
    }
}

void SearchPage::open_row(int row) {
    // Public and called with view indexes, so an invalid index, whose row is -1, has to be turned
    // away before row() is used.
    if (row < 0 || row >= model_->rowCount()) return;
    const SearchRow& r = model_->row(row);
    switch (r.type) {
        case SearchRow::Type::Section:
            return;
        case SearchRow::Type::Chat:
            // A contact opens by operator, since the chat may not exist yet. Groups keep the
            // default of -1 and open by chat id.
            if (r.operator_id > 0) {
                ui_.app.chat().open_private_chat(r.operator_id);
            } else {
                ui_.scenes.push(ChatArgs{r.chat_id});
            }
            return;
        case SearchRow::Type::Hit:
            break;
    }
    switch (r.kind) {
        case SearchKind::Message:
            // The chat gets the line to go to and the text that was searched for.
            ui_.scenes.push(ChatArgs{r.chat_id, r.ref, asked_});
            break;
        case SearchKind::Post:
            ui_.scenes.push(DynamicArgs{r.ref});
            break;
        // A comment is opened through the post it belongs to, so it goes by post_id, while a post
        // goes by ref.
        case SearchKind::Comment:
            ui_.scenes.push(DynamicArgs{r.post_id});
            break;
        case SearchKind::Note:
            // The page takes no arguments here, so a note hit leads to the list of notes and not
            // to the single note.
            ui_.scenes.push_scene("NotesListPage");
            break;
    }
}

// Registered by argument type: pushing a SearchArgs is what builds this page.
void register_search_pages(SceneManager& scenes) {
    scenes.register_page<SearchArgs>([](UiContext& ui, const SearchArgs& args, QWidget* parent) {
        return new SearchPage(ui, args, parent);
    });
}

}  // namespace ql
