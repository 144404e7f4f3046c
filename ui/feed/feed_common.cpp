/*
 * Turns stored feed data into what the feed pages show and builds widgets they share. A FeedPeople
 * snapshot is loaded first; the name, likers and mention functions read it instead of the
 * database, so a renamed operator appears only after another load. In likes and avatars id 0 is
 * the user. mention_html writes the links that operator_of_link reads back, so both must keep the
 * same scheme followed by digits alone.
 */
#include "ui/feed/feed_common.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "app/app_context.h"
#include "core/calendar.h"
#include "core/runtime.h"
#include "core/text.h"
#include "store/database.h"
#include "store/records.h"
#include "store/user_service.h"
#include "ui/chat/chat_common.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

// Decides where a mention's name ends. Besides ASCII spaces, the ideographic space U+3000 and the
// no-break space U+00A0 count.
bool is_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
           c == 0x3000 || c == 0xA0;
}

// Escaping comes first; done after the replacement, it would turn the line break tags into visible
// text.
QString escaped(const QString& plain) {
    QString out = plain.toHtmlEscaped();
    out.replace('\n', "<br>");
    return out;
}

}  // namespace

FeedPeople FeedPeople::load(AppContext& app) {
    FeedPeople p;
    p.nickname = app.user().get_nickname();
    p.user_avatar = app.user().get_avatar();
    if (p.user_avatar.empty()) p.user_avatar = "avatar_user.png";
    const RecordTable<Operator> ops(app.database().load_table(OPERATORS_FILE));
    for (const auto& [key, op] : ops.rows()) {
        const auto id = op.stored_id(key);
        if (!id) continue;
        Person person{op.name, op.avatar};
        // An operator without a name stays in operators but cannot be mentioned. The name is
        // copied here, before person is moved from.
        if (!person.name.empty()) p.by_name.emplace(person.name, *id);
        p.operators[*id] = std::move(person);
    }
    return p;
}

std::string FeedPeople::operator_name(std::int64_t id) const {
    const auto it = operators.find(id);
    if (it == operators.end() || it->second.name.empty()) return "干员";
    return it->second.name;
}

std::string FeedPeople::avatar_path(std::int64_t id) const {
    if (id == 0) return "assets/avatars/" + user_avatar;
    const auto it = operators.find(id);
    if (it == operators.end() || it->second.avatar.empty())
        return "assets/avatars/avatar_default.png";
    return "assets/avatars/" + it->second.avatar;
}

std::string FeedPeople::sender_name(const Comment& comment) const {
    if (comment.sender_type == "user") return nickname;
    return operator_name(comment.sender_id);
}

// Units are cut down, not rounded: 3599 seconds give 59 minutes and 86399 give 23 hours; from
// 86400 on, month and day are shown. A timestamp ahead of now has a negative age and falls under
// the first case.
std::string relative_time_text(double now, double timestamp) {
    const double age = now - timestamp;
    if (age < 60) return "刚刚";
    if (age < 3600) return std::to_string(static_cast<long long>(age / 60)) + "分钟前";
    if (age < 86400) return std::to_string(static_cast<long long>(age / 3600)) + "小时前";
    const calendar::CivilTime c = calendar::civil_at(timestamp, 0);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d", c.month, c.day);
    return buf;
}

std::string likers_text(const IdList& likes, const FeedPeople& people, Random&) {
    return likers_text(likes, people);
}

// Names three likers at most. Five ids give three names and the total 5, three ids just the names.
// Id 0 gets a fixed title here, not the nickname.
std::string likers_text(const IdList& likes, const FeedPeople& people) {
    // The same names in the same order on every screen and at every refresh.
    const std::vector<std::int64_t> ids = feed::liker_order(likes);
    if (ids.empty()) return "";
    const std::size_t shown = std::min<std::size_t>(3, ids.size());
    std::string line;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) line += "、";
        line += ids[i] == 0 ? "博士" : people.operator_name(ids[i]);
    }
    if (ids.size() > 3) return line + "等" + std::to_string(ids.size()) + "人赞了";
    return line + "赞了";
}

QString mention_html(const std::string& text, const FeedPeople& people) {
    // The post as one isolated run (its direction controls end with it): balanced here, the
    // outer marks put around the markup below.
    std::string balanced = text::isolate_bidi(text);
    // Cuts the mark isolate_bidi put at each end, three bytes apiece in UTF-8, so that the marks
    // can go outside the markup. It relies on both being there.
    balanced = balanced.substr(3, balanced.size() - 6);
    const QString all = qs(balanced);
    const std::u32string cps = all.toStdU32String();
    QString html;
    std::u32string plain;
    std::size_t i = 0;
    while (i < cps.size()) {
        if (cps[i] != U'@') {
            plain += cps[i++];
            continue;
        }
        // The whole run up to the next space must equal a name. With an operator Ann, "@x@Ann hi"
        // first tries "x@Ann", fails and keeps one "@" as text; the scan goes on and links "@Ann"
        // at index 2.
        std::size_t end = i + 1;
        while (end < cps.size() && !is_space(cps[end])) ++end;
        const std::string name =
            QString::fromStdU32String(cps.substr(i + 1, end - i - 1)).toStdString();
        const auto hit = name.empty() ? people.by_name.end() : people.by_name.find(name);
        if (hit == people.by_name.end()) {
            plain += cps[i++];  // the "@" alone; the run may hold another "@" to try
            continue;
        }
        html += escaped(QString::fromStdU32String(plain));
        plain.clear();
        html += QString("<a href=\"%1%2\" style=\"color: %3; text-decoration: none;\">")
                    .arg(kOperatorLinkScheme)
                    .arg(hit->second)
                    .arg(theme::css(theme::Role::AccentText));
        html += escaped(QString::fromStdU32String(cps.substr(i, end - i)));
        html += "</a>";
        i = end;
    }
    html += escaped(QString::fromStdU32String(plain));
    return QString("<span style=\"white-space: pre-wrap;\">") + QChar(0x2068) + html +
           QChar(0x2069) + "</span>";
}

std::optional<std::int64_t> operator_of_link(const QString& href) {
    if (!href.startsWith(kOperatorLinkScheme)) return std::nullopt;
    const QString rest = href.mid(static_cast<int>(std::strlen(kOperatorLinkScheme)));
    // Eighteen digits fit a signed 64-bit integer, so the conversion cannot overflow. Zero gets
    // through here and is turned away in DynamicItem::open_link.
    if (rest.isEmpty() || rest.size() > 18) return std::nullopt;
    for (QChar c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return rest.toLongLong();
}

// Gives the display order, with true marking a first-level comment. The entries point into
// comments, which must outlive them unchanged. Comment 1, its reply 3 and a later first-level
// comment 2 come out as 1, 3, 2. A comment whose chain of parents does not lead back to 0 is left
// out.
std::vector<std::pair<const Comment*, bool>> thread_order(const std::vector<Comment>& comments) {
    std::unordered_map<std::int64_t, std::vector<const Comment*>> by_parent;
    for (const Comment& c : comments) by_parent[c.parent_id].push_back(&c);
    for (auto& [parent, group] : by_parent) {
        std::stable_sort(group.begin(), group.end(), [](const Comment* a, const Comment* b) {
            return a->timestamp < b->timestamp;
        });
    }
    std::vector<std::pair<const Comment*, bool>> out;
    std::set<const Comment*> seen;  // a row listed once, even when ids repeat
    // Depth first without recursion, so a deep chain of replies cannot exhaust the stack.
    std::vector<std::pair<const Comment*, bool>> stack;
    auto push_group = [&](std::int64_t parent, bool first_level) {
        const auto it = by_parent.find(parent);
        if (it == by_parent.end()) return;
        // Pushed in reverse, so the oldest of the group is popped first.
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r)
            stack.emplace_back(*r, first_level);
    };
    push_group(0, true);
    while (!stack.empty()) {
        const auto [c, first] = stack.back();
        stack.pop_back();
        if (!seen.insert(c).second) continue;
        out.emplace_back(c, first);
        // Key 0 holds the first-level group, so a comment with id 0 must not look up replies
        // there.
        if (c->id != 0) push_group(c->id, false);
    }
    return out;
}

std::string show_avatar(AvatarView& view, const Assets& assets, const std::string& path,
                        const std::string& fallback, int size) {
    std::string shown;
    view.setPixmap(round_avatar(assets, path, fallback, size, &shown));
    return shown;
}

// field is an output, set before either connection can run send. Both connections end with box, so
// what send captures must stay valid as long as box lives.
QWidget* make_feed_input(QWidget* parent, const char* name, const QMargins& margins,
                         QLineEdit*& field, std::function<void()> send) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* bar = new QHBoxLayout(box);
    bar->setContentsMargins(margins);
    bar->setSpacing(6);
    field = new QLineEdit(box);
    field->setObjectName("feedInput");
    bar->addWidget(field, 1);
    auto* button = new QPushButton("发送", box);
    button->setObjectName("feedSendButton");
    button->setProperty("primary", true);
    button->setCursor(Qt::PointingHandCursor);
    bar->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, box, send);
    QObject::connect(field, &QLineEdit::returnPressed, box, send);
    return box;
}

// Installs a layout on page, which must not have one yet; the caller adds its content below the
// bar. The back handler keeps a reference to ui, so ui must outlive the page.
FeedFrame feed_page_frame(UiContext& ui, QWidget* page, const QString& title) {
    page->setObjectName("page");
    page->setProperty("feedPage", true);
    page->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(ui.app.assets(), title, true, page);
    QObject::connect(bar, &TopBar::back_clicked, page, [&ui] { ui.scenes.pop_scene(); });
    layout->addWidget(bar);
    return {layout, bar};
}

int WrapLabel::heightForWidth(int width) const {
    // What the height depends on beyond the width: the text, the font and the margins a style
    // sheet gives.
    if (text() != text_ || font() != font_ || contentsMargins() != margins_) {
        text_ = text();
        font_ = font();
        margins_ = contentsMargins();
        heights_.clear();
    }
    for (const auto& [w, h] : heights_) {
        if (w == width) return h;
    }
    const int h = QLabel::heightForWidth(width);
    // Heights for four widths are kept; a fifth width drops the one stored first, even if it was
    // just asked for.
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

}  // namespace ql
