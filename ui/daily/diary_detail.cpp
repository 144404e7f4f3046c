/*
 * Shows one operator's diary for one day, lets the user change either, and asks the diary service
 * to write today's entry. The state is selected_, date_ and the failed_ set; input handlers change
 * it and call refresh, which derives the labels and buttons from it and from the service. A
 * generation request returns through the diary_generated signal to on_generated, which records the
 * outcome and refreshes if that diary is on screen. The constructor must create the widgets and
 * load the operators before its first refresh.
 */
#include "ui/daily/diary_detail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "core/calendar.h"
#include "store/records.h"
#include "ui/daily/daily_widgets.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr const char* kDefaultAvatar = "assets/avatars/avatar_default.png";
// An upper limit: place_drawer makes the drawer narrower on a small page.
constexpr int kDrawerWidth = 248;

// The placeholder while an entry is written reads as a note, not as the diary's first line.
void set_pending(QLabel* label, bool pending) {
    // A label that never had the property reads as false, so clearing it on a new label returns
    // here. A real change needs the unpolish and polish below, since the style sheet does not
    // re-evaluate property selectors by itself.
    if (label->property("pending").toBool() == pending) return;
    label->setProperty("pending", pending);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

// Goes through a day number, so month ends and leap years need no special care: 1 March 2024 less
// one day is 29 February. Text that does not parse comes back unchanged.
std::string shifted_date(const std::string& date, int days) {
    const auto c = calendar::parse_date(date);
    if (!c) return date;
    return calendar::format_date(
        calendar::civil_from_days(calendar::days_from_civil(c->year, c->month, c->day) + days));
}

// "今天 · 星期日", "昨天 · 星期六", "前天 · 星期五".
QString day_caption(const std::string& date, const std::string& today) {
    // Starts on Thursday because day number 0 is 1 January 1970, a Thursday; the order must not be
    // rearranged.
    static const char* const kWeekdays[] = {"星期四", "星期五", "星期六", "星期日",
                                            "星期一", "星期二", "星期三"};
    static const char* const kRelative[] = {"今天", "昨天", "前天"};
    const auto c = calendar::parse_date(date);
    const auto t = calendar::parse_date(today);
    if (!c || !t) return {};
    const std::int64_t days = calendar::days_from_civil(c->year, c->month, c->day);
    const std::int64_t back = calendar::days_from_civil(t->year, t->month, t->day) - days;
    // The remainder of a negative number is negative in C++, so 7 is added before the second
    // remainder. Day -1 gives -1, then 6, which is Wednesday, the day before the epoch.
    const QString weekday = kWeekdays[((days % 7) + 7) % 7];
    // Days further back than two, and days in the future (back below 0), get the weekday alone;
    // the check also keeps the index within kRelative.
    if (back >= 0 && back <= 2) return QString("%1 · %2").arg(kRelative[back], weekday);
    return weekday;
}

QPushButton* day_button(const Assets& assets, const char* icon, const char* name,
                        const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("diaryDay", true);
    b->setIcon(asset_icon(assets, icon));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(38, 38);
    b->setToolTip(tip);
    // The button shows just an icon, so the tip also serves as its name for screen readers.
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// ------------------------------------------------------------------ drawer row

OperatorDrawerItem::OperatorDrawerItem(const Assets& assets, std::int64_t operator_id,
                                       const QString& name, const std::string& avatar,
                                       QWidget* parent)
    : QPushButton(parent), id_(operator_id), name_(name) {
    setObjectName("operatorDrawerItem");
    setProperty("selected", false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    setAccessibleName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 12, 8);
    layout->setSpacing(12);
    avatar_ = new AvatarView(38, this);
    // The picture and the label let mouse events through, so a press anywhere on the row reaches
    // the button itself.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->set_image(assets, "assets/avatars/" + avatar, kDefaultAvatar);
    layout->addWidget(avatar_);
    auto* label = plain_label(name, this, "drawerName");
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT operator_selected(id_); });
}

void OperatorDrawerItem::set_selected(bool selected) {
    // refresh calls this on every row each time; returning early spares the unchanged ones a
    // restyle.
    if (selected_ == selected) return;
    selected_ = selected;
    setProperty("selected", selected);
    // Re-evaluate the style sheet for the changed property, the row and its labels.
    for (QWidget* w : QList<QWidget*>{this} + findChildren<QWidget*>()) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
}

const std::string& OperatorDrawerItem::shown_avatar() const { return avatar_->shown_path(); }

// ------------------------------------------------------------------ page

DiaryDetail::DiaryDetail(UiContext& ui, QWidget* parent) : StackPage(ui, "干员日记", parent) {
    setProperty("dailyPage", "diary");
    const Assets& assets = ui.app.assets();
    toggle_ = top_bar()->add_icon_button("drawer", "drawerToggle", "选择干员");
    toggle_->setCheckable(true);
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle_drawer(); });

    auto* outer = new QVBoxLayout();
    outer->setContentsMargins(16, 14, 16, 16);
    body()->addLayout(outer, 1);
    QVBoxLayout* column = centred_column(this, outer, 680, "diaryColumn");
    column->setSpacing(12);

    // Who wrote it and which day: avatar and name, then the day between its two steps.
    auto* header = new QWidget(this);
    header->setObjectName("diaryHeader");
    header->setAttribute(Qt::WA_StyledBackground, true);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(14, 12, 12, 12);
    head->setSpacing(12);
    avatar_ = new AvatarView(48, header);
    head->addWidget(avatar_);
    auto* who = new QVBoxLayout();
    who->setSpacing(2);
    name_label_ = plain_label("", header, "diaryName");
    weekday_label_ = plain_label("", header, "diaryWeekday");
    who->addStretch(1);
    who->addWidget(name_label_);
    who->addWidget(weekday_label_);
    who->addStretch(1);
    head->addLayout(who, 1);
    prev_ = day_button(assets, "back", "prevDayButton", "前一天", header);
    date_label_ = plain_label("", header, "diaryDate");
    date_label_->setAlignment(Qt::AlignCenter);
    next_ = day_button(assets, "chevron_right", "nextDayButton", "后一天", header);
    head->addWidget(prev_, 0, Qt::AlignVCenter);
    head->addWidget(date_label_, 0, Qt::AlignVCenter);
    head->addWidget(next_, 0, Qt::AlignVCenter);
    column->addWidget(header);
    connect(prev_, &QPushButton::clicked, this, [this] { step_day(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { step_day(1); });

    // The page of the diary itself.
    paper_scroll_ = new QScrollArea(this);
    paper_scroll_->setObjectName("diaryPaperScroll");
    paper_scroll_->setWidgetResizable(true);
    paper_scroll_->setFrameShape(QFrame::NoFrame);
    paper_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* paper = new QWidget();
    paper->setObjectName("diaryPaper");
    paper->setAttribute(Qt::WA_StyledBackground, true);
    auto* sheet = new QVBoxLayout(paper);
    sheet->setContentsMargins(22, 20, 22, 22);
    sheet->setSpacing(10);
    content_ = plain_label("", paper, "diaryContent");
    content_->setWordWrap(true);
    content_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sheet->addWidget(content_);
    hint_ = plain_label("", paper, "diaryHint");
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignCenter);
    sheet->addStretch(1);
    sheet->addWidget(hint_);
    sheet->addStretch(2);
    paper_scroll_->setWidget(paper);
    column->addWidget(paper_scroll_, 1);

    failure_ = plain_label("", this, "diaryFailure");
    failure_->setWordWrap(true);
    failure_->hide();
    column->addWidget(failure_);
    settings_ = new QPushButton("去设置", this);
    settings_->setObjectName("diarySettingsButton");
    settings_->setProperty("secondary", true);
    settings_->setMinimumHeight(40);
    settings_->setCursor(Qt::PointingHandCursor);
    settings_->hide();
    connect(settings_, &QPushButton::clicked, this,
            [this] { ui_.scenes.push(ModelSettingArgs{"chat"}); });
    column->addWidget(settings_);
    generate_ = new QPushButton("生成日记", this);
    generate_->setObjectName("generateButton");
    generate_->setProperty("primary", true);
    generate_->setMinimumHeight(44);
    generate_->setCursor(Qt::PointingHandCursor);
    generate_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(generate_);
    connect(generate_, &QPushButton::clicked, this, [this] { generate(); });

    // The drawer lies over the page's left side, below the top bar; hidden at opening.
    drawer_ = new QWidget(this);
    drawer_->setObjectName("diaryDrawer");
    drawer_->setAttribute(Qt::WA_StyledBackground, true);
    auto* drawer_layout = new QVBoxLayout(drawer_);
    drawer_layout->setContentsMargins(0, 10, 0, 10);
    drawer_layout->setSpacing(4);
    drawer_layout->addWidget(plain_label("选择干员", drawer_, "drawerTitle"));
    auto* drawer_scroll = new QScrollArea(drawer_);
    drawer_scroll->setWidgetResizable(true);
    drawer_scroll->setFrameShape(QFrame::NoFrame);
    drawer_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget();
    drawer_list_ = new QVBoxLayout(list);
    drawer_list_->setContentsMargins(8, 0, 8, 0);
    drawer_list_->setSpacing(2);
    drawer_scroll->setWidget(list);
    drawer_layout->addWidget(drawer_scroll, 1);
    drawer_->hide();

    // The order matters: build_drawer makes its rows from operators_, and refresh needs both
    // selected_ and date_. With no operators, current finds nothing and refresh shows its empty
    // state.
    load_operators();
    build_drawer();
    if (!operators_.empty()) selected_ = operators_.front().id;
    date_ = today();
    // The signal reports every diary the service finishes, not just the one shown, so on_generated
    // does the matching. Its last argument is ignored; failure_text picks the wording itself.
    connections_ += ui.app.diary().diary_generated.connect(
        [this](std::int64_t op, const std::string& date, bool ok, const std::string&) {
            on_generated(op, date, ok);
        });
    refresh();
}

// Taken from the app's clock and local offset on each call, so a page left open past midnight sees
// the new day at its next action.
std::string DiaryDetail::today() const {
    const Runtime& rt = ui_.app.runtime();
    return calendar::local_date_text(rt.now(), rt.local_offset_now());
}

void DiaryDetail::load_operators() {
    operators_.clear();
    ui_.app.database().read_table(OPERATORS_FILE, [&](const json& ops) {
        // The qualified name is needed because the page has its own nested Operator, a smaller
        // record holding id, name and avatar.
        const RecordTable<ql::Operator> records(ops);
        for (const auto& [key, op] : records.rows()) {
            if (!op.is_unlocked) continue;
            // The drawer goes by the table's key, as the diaries' files are named.
            std::int64_t id = 0;
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
            // The whole key must be a number in range: "12" is accepted, while "12a" stops before
            // the end and is skipped, as is a number too large for 64 bits.
            if (error != std::errc() || end != key.data() + key.size()) continue;
            operators_.push_back(
                {id, op.name.empty() ? std::string("干员") : op.name,
                 op.avatar.empty() ? std::string("avatar_default.png") : op.avatar});
        }
    });
    // The table's keys are texts ("10" before "2"); the drawer goes by number.
    std::sort(operators_.begin(), operators_.end(),
              [](const Operator& a, const Operator& b) { return a.id < b.id; });
}

// Adds rows without clearing earlier ones, so it is meant to run once, after load_operators; a
// second run would double the list.
void DiaryDetail::build_drawer() {
    for (const Operator& op : operators_) {
        auto* item = new OperatorDrawerItem(ui_.app.assets(), op.id, qs_isolated(op.name),
                                            op.avatar, drawer_);
        connect(item, &OperatorDrawerItem::operator_selected, this,
                [this](std::int64_t id) { select_operator(id); });
        drawer_list_->addWidget(item);
        items_.push_back(item);
    }
    if (items_.empty()) {
        auto* none = plain_label("还没有可以写日记的干员", drawer_, "drawerEmpty");
        none->setWordWrap(true);
        drawer_list_->addWidget(none);
    }
    drawer_list_->addStretch(1);
}

// The pointer leads into operators_ and is valid only until that vector changes. Null means that
// no loaded operator has the selected id.
const DiaryDetail::Operator* DiaryDetail::current() const {
    for (const Operator& op : operators_) {
        if (op.id == selected_) return &op;
    }
    return nullptr;
}

void DiaryDetail::toggle_drawer() {
    drawer_->setVisible(!drawer_->isVisible());
    // The button is checkable and has already flipped itself on the click; setting it from the
    // drawer's actual visibility keeps the two in step.
    toggle_->setChecked(drawer_->isVisible());
    if (drawer_->isVisible()) {
        place_drawer();
        drawer_->raise();
    }
}

// The drawer is in no layout, so its place is computed by hand. It takes three quarters of the
// page up to kDrawerWidth: a 300 wide page gives 225, a 400 wide one would give 300 and is held to
// 248.
void DiaryDetail::place_drawer() {
    const int top = top_bar()->height();
    drawer_->setGeometry(0, top, std::min(kDrawerWidth, width() * 3 / 4), height() - top);
}

void DiaryDetail::resizeEvent(QResizeEvent* event) {
    StackPage::resizeEvent(event);
    // A hidden drawer can be left alone, since toggle_drawer places it again when it opens.
    if (drawer_->isVisible()) place_drawer();
}

// The day stays as it is, so the same date can be compared across operators.
void DiaryDetail::select_operator(std::int64_t operator_id) {
    selected_ = operator_id;
    refresh();
}

void DiaryDetail::step_day(int delta) {
    const std::string t = today();
    const std::string next = shifted_date(date_, delta);
    // Dates are compared as text, which relies on a format that sorts in calendar order. The range
    // runs from DAYS_BACK days ago to today, both included, and refresh disables the arrows at the
    // same two ends.
    if (next > t || next < shifted_date(t, -DAYS_BACK)) return;
    date_ = next;
    refresh();
}

void DiaryDetail::refresh() {
    const std::string t = today();
    const Operator* op = current();
    for (OperatorDrawerItem* item : items_) item->set_selected(item->operator_id() == selected_);
    date_label_->setText(qs(date_));
    weekday_label_->setText(day_caption(date_, t));
    prev_->setEnabled(date_ > shifted_date(t, -DAYS_BACK));
    next_->setEnabled(date_ < t);
    // Everything that just some of the states below use is reset first, so nothing from the
    // previous operator or day lingers.
    failure_->hide();
    settings_->hide();
    hint_->clear();
    set_pending(content_, false);
    if (!op) {
        name_label_->setText("暂无干员");
        avatar_->set_image(ui_.app.assets(), kDefaultAvatar, kDefaultAvatar);
        content_->clear();
        hint_->setText("还没有可以写日记的干员。");
        generate_->setEnabled(false);
        generate_->setText("无法生成");
        return;
    }
    // Names and the diary are outside text: each an isolated run.
    const QString name = qs_isolated(op->name);
    name_label_->setText(name);
    avatar_->set_image(ui_.app.assets(), "assets/avatars/" + op->avatar, kDefaultAvatar);

    DiaryService& diary = ui_.app.diary();
    // The order of the cases sets their priority: a stored entry wins over a running request, and
    // both win over an earlier failure. Only today without an entry leaves the button enabled; a
    // past day cannot be written afterwards.
    if (const auto entry = diary.diary_entry(op->id, date_)) {
        content_->setText(diary_text(text::isolate_bidi(entry->content)));
        generate_->setEnabled(false);
        generate_->setText("已生成");
    } else if (diary.is_generating(op->id, date_)) {
        content_->setText("日记生成中…");
        set_pending(content_, true);
        hint_->setText(name + "正在写，通常要十几秒。");
        generate_->setEnabled(false);
        generate_->setText("生成中…");
    } else if (date_ == t) {
        content_->clear();
        generate_->setEnabled(true);
        generate_->setText("生成日记");
        // Failures are kept per operator and day, so the notice is still there after switching to
        // another operator and back.
        if (failed_.contains(DiaryService::key_of(op->id, date_))) {
            failure_->setText(failure_text());
            failure_->show();
            // The way to the settings is offered just when the key is missing now. If one has been
            // entered since the failure, the next refresh hides this button and failure_text gives
            // the general wording.
            settings_->setVisible(!ui_.app.ai().has_api_key(CONFIG_CHAT));
            hint_->setText(name + "今天的日记这次没能写成。");
        } else {
            hint_->setText(name + "今天的日记还没有写。\n点下面的按钮，请" + name + "写一篇吧。");
        }
    } else {
        content_->clear();
        generate_->setEnabled(false);
        generate_->setText("无法生成");
        hint_->setText("这一天没有留下日记。");
    }
    // The new text may be shorter or belong to another day, so reading starts at the top again.
    paper_scroll_->verticalScrollBar()->setValue(0);
}

void DiaryDetail::generate() {
    const Operator* op = current();
    const std::string t = today();
    // Checks the day again because midnight may have passed since refresh enabled the button;
    // date_ would then be yesterday.
    if (!op || date_ != t) return;
    failed_.erase(DiaryService::key_of(op->id, t));
    failure_->hide();
    settings_->hide();
    if (!ui_.app.ai().has_api_key(CONFIG_CHAT)) {
        // Nothing to wait for: said at once, with the way to the key.
        failed_.insert(DiaryService::key_of(op->id, t));
        refresh();
        return;
    }
    // The waiting state, the same as in refresh, is set before the request. Should the answer
    // arrive during the call, on_generated would repaint last and not be overwritten by these
    // lines.
    content_->setText("日记生成中…");
    set_pending(content_, true);
    hint_->setText(qs_isolated(op->name) + "正在写，通常要十几秒。");
    generate_->setEnabled(false);
    generate_->setText("生成中…");
    ui_.app.diary().generate_diary(op->id, t);
}

void DiaryDetail::on_generated(std::int64_t operator_id, const std::string& date, bool success) {
    // The outcome is recorded even when another diary is on screen, so a failure shows up once the
    // user returns to that one.
    const std::string key = DiaryService::key_of(operator_id, date);
    if (success) {
        failed_.erase(key);
    } else {
        failed_.insert(key);
    }
    if (operator_id == selected_ && date == date_) refresh();
}

QString DiaryDetail::diary_text(const std::string& content) {
    // The model marks paragraphs with "[分段]", as in chat replies: a blank line each.
    QStringList parts;
    for (const QString& part : qs(content).split(qs(reply_text::kSegment))) {
        // Blank pieces are dropped, so doubled or trailing markers leave no extra gaps: "A[分段]
        // [分段]B" becomes A and B with one blank line between them.
        const QString t = part.trimmed();
        if (!t.isEmpty()) parts << t;
    }
    return parts.join("\n\n");
}

// The cause is worked out when the text is shown, not stored with the failure: without a key it
// names the missing key, otherwise it points to the network and the model settings.
QString DiaryDetail::failure_text() const {
    if (!ui_.app.ai().has_api_key(CONFIG_CHAT)) {
        return "日记没能写成：还没有填写聊天模型的 API 密钥。请到「设置 › 模型与语音 › 文字聊天」"
               "填写后，再点“生成日记”。";
    }
    return "日记没能写成：模型没有回应，或者回复无法使用。请检查网络和模型设置，再点“生成日记”"
           "重试。";
}

}  // namespace ql
