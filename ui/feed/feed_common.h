#pragma once

// Pieces shared by the feed screens: who wrote what (names and avatars, read once per build),
// the relative time text, the likers line, and the post and comment texts as rich text in which
// the only markup is a link to an operator.

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "store/records.h"

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace ql {

struct Comment;
class AppContext;
class Assets;
class AvatarView;
class Random;
class TopBar;
struct UiContext;

// A word-wrapped label that remembers its heights: a feed lays out dozens of cards whenever one
// of them changes, and QLabel lays its text out again for every height it is asked for.
class WrapLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;

private:
    mutable QString text_;
    mutable QFont font_;
    mutable QMargins margins_;
    mutable std::vector<std::pair<int, int>> heights_;  // width, height
};

// The link target of a mention: "op:" and the operator id. Nothing else is ever followed.
inline constexpr const char* kOperatorLinkScheme = "op:";

// Names and avatars of the user and the operators, as the feed shows them.
struct FeedPeople {
    struct Person {
        std::string name;
        std::string avatar;  // file name under assets/avatars/, "" when the record has none
    };
    std::string nickname;
    std::string user_avatar;  // file name under assets/avatars/
    std::map<std::int64_t, Person> operators;
    std::map<std::string, std::int64_t, std::less<>> by_name;  // the first operator of a name

    static FeedPeople load(AppContext& app);
    // "干员" when the operator no longer exists.
    [[nodiscard]] std::string operator_name(std::int64_t id) const;
    // An asset path: the user's image for 0, else the operator's, "avatar_default.png" when
    // missing.
    [[nodiscard]] std::string avatar_path(std::int64_t id) const;
    // The name of a comment's sender: the nickname for "user", else the operator's name.
    [[nodiscard]] std::string sender_name(const Comment& comment) const;
};

// The frame of a feed page: its style, a column without margins, and a top bar (already in the
// column) whose back button closes the page.
struct FeedFrame {
    QVBoxLayout* layout;
    TopBar* bar;
};
FeedFrame feed_page_frame(UiContext& ui, QWidget* page, const QString& title);

// "刚刚", "N分钟前", "N小时前", or the timestamp's UTC month and day as "MM-DD".
std::string relative_time_text(double now, double timestamp);

// Up to three likers drawn at random, "博士" for the user, joined by "、", then "等N人赞了" with
// more than three likes or "赞了"; "" without likes.
std::string likers_text(const IdList& likes, const FeedPeople& people, Random& random);
// The first three in feed::liker_order (newest like first), the same on every screen.
std::string likers_text(const IdList& likes, const FeedPeople& people);

// The text escaped as it stands (tags, entities and line breaks shown as typed), in which every
// "@" followed by the exact name of an operator and then white space or the end becomes a link
// to "op:<id>". No other markup can come out of it.
QString mention_html(const std::string& text, const FeedPeople& people);
// The operator id of a link target made by mention_html; nullopt for anything else.
std::optional<std::int64_t> operator_of_link(const QString& href);

// The visible comments of a post in thread order: each group of one parent oldest first, every
// comment followed at once by its replies, depth first, starting with the first level. A
// comment whose parent is not among them is left out. Each entry: the comment and whether it is
// of the first level.
std::vector<std::pair<const Comment*, bool>> thread_order(const std::vector<Comment>& comments);

// Puts the round avatar at `path` (or `fallback`) on the label, cut once per image and size for
// all the rows; the path shown.
std::string show_avatar(AvatarView& view, const Assets& assets, const std::string& path,
                        const std::string& fallback, int size);

// A text field with its 发送 button, both in the feed's style; send runs on the button and on
// Enter. The field is handed back through field.
QWidget* make_feed_input(QWidget* parent, const char* name, const QMargins& margins,
                         QLineEdit*& field, std::function<void()> send);

}  // namespace ql
