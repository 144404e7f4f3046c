/*
 * Draws one comment as a self-painted widget and builds the rows of a whole thread. Setting the
 * data prepares the texts and avatar and drops the cached measurements; the layout then asks for a
 * height by width, and painting uses the same offsets and fonts. Measuring and painting share one
 * mutable text layout, which holds the lines for a single width at a time, so it must be laid out
 * for the right width before it is drawn. The reply input is a real child widget below the painted
 * text, and its height counts only while it is shown.
 */
#include "ui/feed/comment_item.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "feed/dynamic_service.h"
#include "ui/chat/chat_common.h"
#include "ui/feed/feed_common.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// The feed's colours (theme.qss): names in teal, times and labels grey, text navy.
QColor kName() { return theme::color(theme::Role::AccentStrongText); }
// The colours are functions rather than constants, so the theme is asked each time a row paints.
QColor kMeta() { return theme::color(theme::Role::TextFaint); }
QColor kText() { return theme::color(theme::Role::Text); }
QColor kReply() { return theme::color(theme::Role::TextMeta); }
constexpr int kTop = 6;
constexpr int kBottom = 6;
constexpr int kRight = 8;
constexpr int kLineGap = 2;
constexpr int kInputGap = 4;

// Measuring and painting both take their fonts from here. A size changed in one place only would
// make the reserved space differ from what is drawn.
QFont sized(const QFont& base, int px, bool bold = false) {
    QFont f = base;
    f.setPixelSize(text_px(px));
    f.setBold(bold);
    return f;
}

}  // namespace

CommentRow::CommentRow(UiContext& ui, std::shared_ptr<const FeedPeople> people, bool with_reply_to,
                       QWidget* parent)
    : QWidget(parent), ui_(ui), people_(std::move(people)), with_reply_to_(with_reply_to) {
    setObjectName(with_reply_to ? "commentItem2" : "commentItem");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Marks the height as dependent on the width, in line with the hasHeightForWidth() override.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

CommentRow::~CommentRow() = default;

void CommentRow::set_data(const Comment& data) {
    data_ = data;
    const FeedPeople& people = *people_;
    name_ = qs(people.sender_name(data_));
    const std::int64_t sender = data_.sender_id;
    avatar_ = round_avatar(ui_.app.assets(), people.avatar_path(sender),
                           "assets/avatars/avatar_default.png", avatar_size(), &avatar_path_);
    // The relative time is worked out once, here. It does not advance on its own while the row
    // stays on screen.
    time_ = qs(relative_time_text(ui_.app.runtime().now(), data_.timestamp));
    content_ = qs_isolated(data_.content);
    reply_to_.clear();
    if (with_reply_to_) {
        const std::int64_t parent = data_.parent_id;
        // A parent id of 0 or less means there is nobody to name. If the answered comment is not
        // found, reply_to_ stays empty and paintEvent() leaves the label out.
        const auto answered =
            parent > 0 ? ui_.app.dynamics().get_comment(parent) : std::optional<Comment>();
        if (answered) reply_to_ = "回复 @" + qs_isolated(people.sender_name(*answered));
    }
    setAccessibleName(qs_isolated(ss(name_)) + "：" + content_);
    // Both caches depend on the text: laid_width_ says which width layout_ is wrapped for,
    // heights_ holds earlier results. Without this reset the row would keep painting the old
    // content at the old height. No real width equals -1, so the next call lays out again.
    laid_width_ = -1;
    heights_.clear();
    updateGeometry();
    update();
}

// Left edge of name, content and input: 8 + 30 + 8 = 46 for a first-level comment, 40 + 24 + 8 =
// 72 for a reply.
int CommentRow::text_left() const { return left_margin() + avatar_size() + 8; }

// Besides returning the height, this leaves layout_ holding the lines for `width`, which
// paintEvent() relies on. Asking again for the same width costs nothing.
int CommentRow::layout_content(int width) const {
    if (width == laid_width_) return content_height_;
    // A first-level row 320 wide leaves 320 - 46 - 8 = 266 for text. The floor of 40 keeps the
    // wrap width positive in a very narrow row.
    const int text_width = std::max(40, width - text_left() - kRight);
    layout_.setText(content_);
    layout_.setFont(sized(font(), 14));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        // The width comes first, because it decides what fits on the line and so how tall the line
        // is.
        line.setLineWidth(text_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_.endLayout();
    laid_width_ = width;
    // Rounded up, so that a fractional height does not cut the last line.
    content_height_ = static_cast<int>(std::ceil(y));
    return content_height_;
}

// Keeps four widths; a fifth pushes out the one added first. A miss wraps layout_ anew, so it may
// afterwards hold lines for a width other than the row's own.
int CommentRow::content_height(int width) const {
    for (const auto& [w, h] : heights_) {
        if (w == width) return h;
    }
    const int h = layout_content(width);
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

// Measures the same bold font that paintEvent() uses for the name, so the content starts where the
// height calculation assumed.
int CommentRow::top_line_height() const {
    // Asked for by every layout pass over a thread of hundreds of rows: measured once per font.
    if (top_line_ < 0 || !(font() == top_line_font_)) {
        top_line_font_ = font();
        top_line_ = QFontMetrics(sized(font(), 13, true)).height();
    }
    return top_line_;
}

// The taller of avatar and text decides. With a top line of 18 and 40 of content, 18 + 2 + 40 = 60
// beats an avatar of 30, and the margins make it 72.
int CommentRow::heightForWidth(int width) const {
    const int top_line = top_line_height();
    int h = std::max(avatar_size(), top_line + kLineGap + content_height(width));
    h += kTop + kBottom;
    if (is_reply_input_shown()) h += kInputGap + input_->sizeHint().height();
    return h;
}

QSize CommentRow::sizeHint() const { return {320, heightForWidth(width() > 0 ? width() : 320)}; }
QSize CommentRow::minimumSizeHint() const { return {120, heightForWidth(320)}; }

// Serves both painting and the click test, so the two cannot drift apart. The box reaches 2 pixels
// above and below the text line.
QRect CommentRow::reply_button_rect() const {
    const QFontMetrics fm(sized(font(), 12));
    const int w = fm.horizontalAdvance("回复") + 8;
    return {width() - kRight - w, kTop - 2, w, fm.height() + 4};
}

void CommentRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int s = avatar_size();
    p.drawPixmap(QRect(left_margin(), kTop, s, s), avatar_);

    const QFont name_font = sized(font(), 13, true);
    const QFontMetrics name_fm(name_font);
    const int top_h = name_fm.height();
    const QRect reply = reply_button_rect();
    int x = text_left();
    p.setFont(sized(font(), 12));
    p.setPen(kReply());
    p.drawText(reply, Qt::AlignCenter, "回复");
    const QFontMetrics meta_fm(sized(font(), 11));
    const int time_w = meta_fm.horizontalAdvance(time_);
    const int time_x = reply.left() - 6 - time_w;
    p.setFont(sized(font(), 11));
    p.setPen(kMeta());
    p.drawText(QRect(time_x, kTop, time_w, top_h), Qt::AlignVCenter | Qt::AlignLeft, time_);

    // The top line is filled from the right: reply button, then time, and the name gets what
    // remains. With the time at 230 and the text at 46, that is 230 - 8 - 46 = 176. In a narrow
    // row the result can be negative, hence the clamps below.
    const int room = time_x - 8 - x;
    p.setFont(name_font);
    p.setPen(kName());
    const QString name = name_fm.elidedText(name_, Qt::ElideRight, std::max(0, room));
    p.drawText(QRect(x, kTop, std::max(0, room), top_h), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += name_fm.horizontalAdvance(name) + 6;
    if (!reply_to_.isEmpty() && time_x - 8 > x) {
        const QFont f = sized(font(), 12);
        p.setFont(f);
        p.setPen(kMeta());
        const QString label = QFontMetrics(f).elidedText(reply_to_, Qt::ElideRight, time_x - 8 - x);
        p.drawText(QRect(x, kTop, time_x - 8 - x, top_h), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
    // A height query may have wrapped the text for another width since the last paint, so it is
    // brought back to the real width before drawing.
    layout_content(width());
    p.setPen(kText());
    layout_.draw(&p, QPointF(text_left(), kTop + top_h + kLineGap));
}

void CommentRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_input();
}

// Puts the input below the avatar or the text, whichever reaches lower, in the space
// heightForWidth() adds for it. It must run again whenever the width changes, since the text then
// wraps differently.
void CommentRow::place_input() {
    if (!input_) return;
    const int top_line = top_line_height();
    const int y =
        kTop + std::max(avatar_size(), top_line + kLineGap + layout_content(width())) + kInputGap;
    input_->setGeometry(text_left(), y, std::max(0, width() - text_left() - kRight),
                        input_->sizeHint().height());
}

void CommentRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The button is only painted, so the click is matched against its rectangle by hand.
    if (event->button() == Qt::LeftButton &&
        reply_button_rect().contains(event->position().toPoint())) {
        toggle_reply_input();
    }
}

// Uses isHidden() rather than isVisible(): an opened input still counts, and keeps its height,
// while a parent widget is not on screen.
bool CommentRow::is_reply_input_shown() const { return input_ && !input_->isHidden(); }

void CommentRow::make_reply_input() {
    input_ = make_feed_input(this, "commentReplyInput", QMargins(0, 0, 0, 0), field_,
                             [this] { send_reply(); });
    input_->hide();
}

// Closing throws away what was typed. Opening shows the input before giving it the focus, and
// emits the signal last, so a listener that scrolls to the row finds it already open.
void CommentRow::toggle_reply_input() {
    if (is_reply_input_shown()) {
        field_->clear();
        input_->hide();
        updateGeometry();
        return;
    }
    if (!input_) make_reply_input();
    field_->setPlaceholderText("回复 @" + qs_isolated(ss(name_)));
    input_->show();
    place_input();
    updateGeometry();
    field_->setFocus();
    Q_EMIT reply_input_shown(this);
}

void CommentRow::send_reply() {
    if (!field_) return;
    const std::string text = field_->text().trimmed().toStdString();
    // Blank text sends nothing and leaves the input open.
    if (text.empty()) return;
    const std::int64_t post = data_.dynamic_id;
    // This row's comment is the one being answered; the page's own input bar passes 0 in the same
    // place.
    const std::int64_t id = comment_id();
    field_->clear();
    input_->hide();
    updateGeometry();
    // The service may announce the new reply at once, and the host then rebuilds its rows: this
    // one included, so nothing of it is touched after the call.
    ui_.app.dynamics().post_comment(post, id, std::string(SENDER_USER), 0, text, 0.0);
}

CommentRow* make_comment_row(UiContext& ui, std::shared_ptr<const FeedPeople> people,
                             const Comment& comment, bool first_level, QWidget* parent) {
    // The cast gives both branches one type: pointers to two sibling classes have no common type
    // of their own.
    CommentRow* row = first_level
                          ? static_cast<CommentRow*>(new CommentItem(ui, std::move(people), parent))
                          : new CommentItem2(ui, std::move(people), parent);
    row->set_data(comment);
    return row;
}

// `parent` owns the rows, and the returned vector only points at them. Each row copies its
// Comment, so `comments` need not outlive the call, while `people` is shared by all the rows.
std::vector<CommentRow*> build_thread(UiContext& ui, std::shared_ptr<const FeedPeople> people,
                                      const std::vector<Comment>& comments, QWidget* parent,
                                      QVBoxLayout* layout) {
    std::vector<CommentRow*> rows;
    for (const auto& [comment, first_level] : thread_order(comments)) {
        CommentRow* row = make_comment_row(ui, people, *comment, first_level, parent);
        layout->addWidget(row);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ql
