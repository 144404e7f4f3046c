// The feed screens with real widgets on virtual time: paging, the card's texts, mentions and
// their safety, threads, publishing with the picker, the detail and the reminders.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <set>

#include "feed/dynamic_service.h"
#include "tests/support/feed_scene.h"
#include "tests/support/isolates.h"
#include "tests/support/record_json.h"
#include "tests/support/ui_harness.h"
#include "ui/feed/comment_item.h"
#include "ui/feed/dynamic_detail.h"
#include "ui/feed/dynamic_item.h"
#include "ui/feed/dynamic_list.h"
#include "ui/feed/feed_common.h"
#include "ui/feed/publish_dynamic.h"
#include "ui/feed/reminder_list.h"
#include "ui/hub/feature_page.h"
#include "ui/shell/main_screen.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/input_bar.h"
#include "ui/widgets/operator_multi_select.h"

// Records every URL that something asked the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

namespace ql::test {
namespace {

using feed_scene::post;

class FeedUiTest : public ::testing::Test {
protected:
    UiHarness h;

    SceneManager& scenes() { return h.window->scenes(); }
    void start() {
        h.start();
        scenes().show_main_home();
    }
    template <class Page>
    Page* open(const std::string& name, const json& data = json::object()) {
        scenes().push_scene(name, data);
        h.pump();
        return qobject_cast<Page*>(scenes().current_page());
    }
    std::vector<std::int64_t> card_ids(const DynamicList& list) {
        std::vector<std::int64_t> ids;
        for (const DynamicItem* c : list.cards()) ids.push_back(c->get_dynamic_id());
        return ids;
    }
    void scroll_to_end(DynamicList& list) {
        h.pump();
        QScrollBar* bar = list.scroll()->verticalScrollBar();
        bar->setValue(bar->maximum());
        h.pump();
    }
};

// The links and images of a label's rich text, and the text as a reader sees it.
struct Rendered {
    std::string plain;
    std::vector<QString> hrefs;
    int images = 0;
};
Rendered render(const QLabel& label) {
    QTextDocument doc;
    doc.setHtml(label.text());
    // The isolate marks around a post are for the layout, not part of what it says.
    Rendered r{unisolated(doc.toPlainText().toStdString()), {}, 0};
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) ++r.images;
            if (f.isAnchor()) r.hrefs.push_back(f.anchorHref());
        }
    }
    r.hrefs.erase(std::unique(r.hrefs.begin(), r.hrefs.end()), r.hrefs.end());
    return r;
}

TEST(FeedText, RelativeTimes) {
    const double now = TestRuntime::kDefaultStart;  // 2026-03-15 04:00 UTC
    struct Case {
        double age;
        const char* text;
    };
    const Case cases[] = {
        {0, "刚刚"},
        {59, "刚刚"},
        {60, "1分钟前"},
        {59 * 60, "59分钟前"},
        {3599, "59分钟前"},
        {3600, "1小时前"},
        {86399, "23小时前"},
        {25 * 3600, "03-14"},
        // 7 March 04:00 in UTC+8 is still 6 March in UTC.
        {now - 1772827200.0, "03-06"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relative_time_text(now, now - c.age), c.text) << c.age;
    }
    // A time in the future (a clock set back) reads as now.
    EXPECT_EQ(relative_time_text(now, now + 500), "刚刚");
}

TEST_F(FeedUiTest, ALongScrollKeepsABoundedWindowOfCardsBothWays) {
    constexpr int kPosts = 120;
    json posts = json::object();
    for (int i = 1; i <= kPosts; ++i)
        posts[std::to_string(i)] = post(i, 2 + i % 5, h.rt.now() - (kPosts + 1 - i) * 600.0,
                                        "动态" + std::to_string(i) + "\n甲板上的风很大。");
    h.seed_table("dynamics.json", posts);
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    // The cards are always a run of the feed, newest first, without gaps or repeats.
    auto in_run = [&] {
        const std::vector<std::int64_t> ids = card_ids(*list);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] != kPosts - list->released_above() - static_cast<std::int64_t>(i))
                return false;
        }
        return true;
    };
    QScrollBar* bar = list->scroll()->verticalScrollBar();
    for (int step = 0; list->has_more(); ++step) {
        ASSERT_LT(step, 60);
        scroll_to_end(*list);
        EXPECT_LE(list->cards().size(), static_cast<std::size_t>(DynamicList::MAX_CARDS));
        ASSERT_TRUE(in_run()) << list->released_above();
    }
    EXPECT_EQ(list->cards().back()->get_dynamic_id(), 1);  // the oldest post reached
    EXPECT_GT(list->released_above(), 0);
    // Released cards are filled again rather than made anew: the widgets stay few.
    h.pump();
    EXPECT_GT(list->spare_cards(), 0u);
    EXPECT_LE(list->findChildren<DynamicItem*>().size(),
              static_cast<std::size_t>(DynamicList::MAX_CARDS + DynamicList::SPARE_CARDS));

    // Back up: the released cards come again above, with the top card kept in place.
    for (int step = 0; list->released_above() > 0; ++step) {
        ASSERT_LT(step, 60);
        // Where the top card stands once the list is scrolled to its top.
        DynamicItem* top = list->cards().front();
        const int y_in_view = top->y();
        bar->setValue(0);
        h.pump();
        EXPECT_LE(list->cards().size(), static_cast<std::size_t>(DynamicList::MAX_CARDS));
        ASSERT_TRUE(in_run());
        ASSERT_NE(list->card_of(top->get_dynamic_id()), nullptr);
        EXPECT_EQ(top->y() - bar->value(), y_in_view);
    }
    EXPECT_EQ(list->cards().front()->get_dynamic_id(), kPosts);

    // Down again, the cards released below come back.
    for (int step = 0; list->has_more(); ++step) {
        ASSERT_LT(step, 60);
        scroll_to_end(*list);
        ASSERT_TRUE(in_run());
    }
    EXPECT_EQ(list->cards().back()->get_dynamic_id(), 1);
}

TEST_F(FeedUiTest, TwelvePostsComeFiveAtATimeAndANewerOneGoesOnTop) {
    // Posts of a few lines each, so that five of them fill more than the window.
    const std::string kLines = "早上在甲板上跑步。\n中午吃了老唐的辣汤。\n晚上看星星。";
    json posts = json::object();
    for (int i = 1; i <= 12; ++i)
        posts[std::to_string(i)] =
            post(i, 2, h.rt.now() - (13 - i) * 600.0, "动态" + std::to_string(i) + "\n" + kLines);
    // Due only in an hour: never listed.
    posts["13"] = post(13, 3, h.rt.now() + 3600, "稍后发布");
    posts["14"] = post(14, 4, h.rt.now() + 60, "一分钟后发布");
    h.seed_table("dynamics.json", posts);
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(card_ids(*list), (std::vector<std::int64_t>{12, 11, 10, 9, 8}));
    scroll_to_end(*list);
    EXPECT_EQ(list->cards().size(), 10u);
    scroll_to_end(*list);
    EXPECT_EQ(list->cards().size(), 12u);
    EXPECT_TRUE(list->has_more());
    scroll_to_end(*list);
    EXPECT_FALSE(list->has_more());
    EXPECT_EQ(list->current_page(), 3);
    list->load_page();  // stopped for good until a refresh
    EXPECT_EQ(list->cards().size(), 12u);

    // A post not yet due is ignored; a listed one is refreshed in place.
    DynamicService& feed = h.ctx->dynamics();
    feed.like_dynamic(13, 0);
    EXPECT_EQ(list->card_of(13), nullptr);
    DynamicItem* seven = list->card_of(7);
    feed.like_dynamic(7, 0);
    EXPECT_EQ(list->card_of(7), seven);
    EXPECT_EQ(seven->like_button()->text(), "赞 1");
    EXPECT_TRUE(seven->liked());

    // The user's new post: on top, the others kept.
    h.advance(120);
    feed.publish_user_dynamic("刚刚发的", {});
    h.pump();
    ASSERT_EQ(list->cards().size(), 13u);
    const std::int64_t mine = list->cards().front()->get_dynamic_id();
    EXPECT_EQ(js::get_string(as_json(feed.get_dynamic(mine)), "content"), "刚刚发的");
    EXPECT_EQ(list->cards()[1]->get_dynamic_id(), 12);

    // Post 14 has fallen due meanwhile: older than the first card and not listed, so the list
    // is built anew from page 0.
    feed.like_dynamic(14, 2);
    h.pump();
    EXPECT_EQ(card_ids(*list), (std::vector<std::int64_t>{mine, 14, 12, 11, 10}));
    EXPECT_EQ(list->current_page(), 1);
    EXPECT_TRUE(list->has_more());

    // Post 13 falls due as the newest of all: it goes on top.
    h.rt.advance(3600);
    feed.like_dynamic(13, 2);
    h.pump();
    EXPECT_EQ(card_ids(*list), (std::vector<std::int64_t>{13, mine, 14, 12, 11, 10}));
}

TEST_F(FeedUiTest, CardShowsLikesLikersTimeAndItsThread) {
    feed_scene::seed(h);
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    const std::string nick = h.ctx->user().get_nickname();

    // Post 2: liked by four operators (6, 5, 2, 8), not by the user.
    DynamicItem* card = list->card_of(2);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->like_button()->text(), "赞 4");
    EXPECT_FALSE(card->liked());
    EXPECT_EQ(card->time_label()->text(), "2小时前");
    EXPECT_EQ(card->name_label()->text().toStdString(), nick);
    EXPECT_EQ(card->comment_button()->text(), "评论 5");
    // The newest three likes first, the same line at every refresh (and on every screen).
    const QString liked_line = card->likers_label()->text();
    for (int refresh = 0; refresh < 6; ++refresh) {
        card->update_like_and_comment(*h.ctx->dynamics().get_dynamic(2));
        EXPECT_EQ(card->likers_label()->text(), liked_line);
    }
    const json likes = as_json(h.ctx->dynamics().get_dynamic(2))["likes"];
    const std::vector<std::int64_t> order = feed::liker_order(likes);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.front(), js::to_int(likes.back(), -1));
    EXPECT_TRUE(liked_line.endsWith("等4人赞了")) << liked_line.toStdString();
    EXPECT_EQ(liked_line.split("、").size(), 3) << liked_line.toStdString();
    // The user likes it: five, highlighted; the user is 博士 among the likers.
    card->like_button()->click();
    h.pump();
    EXPECT_EQ(card->like_button()->text(), "赞 5");
    EXPECT_TRUE(card->liked());
    EXPECT_TRUE(card->like_button()->property("liked").toBool());
    card->like_button()->click();
    h.pump();
    EXPECT_EQ(card->like_button()->text(), "赞 4");

    // Post 4: exactly three after the user's like, the line ends in "赞了" after all three.
    DynamicItem* three = list->card_of(4);
    ASSERT_NE(three, nullptr);
    three->like_button()->click();
    h.pump();
    const std::string line = three->likers_label()->text().toStdString();
    for (const char* n : {"博士", "伊瑟拉", "绯砂"})
        EXPECT_NE(line.find(n), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("赞了"));
    EXPECT_EQ(line.find("等"), std::string::npos);
    EXPECT_TRUE(list->card_of(1)->likers_label()->isHidden());   // nobody likes it
    EXPECT_EQ(list->card_of(3)->time_label()->text(), "03-14");  // 26 hours old

    // The thread: one CommentItem, three CommentItem2 under it, then the next first level.
    const auto& rows = card->comment_rows();
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::int64_t> ids;
    for (CommentRow* r : rows) ids.push_back(r->comment_id());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_NE(qobject_cast<CommentItem*>(rows[0]), nullptr);
    for (int i : {1, 2, 3}) EXPECT_NE(qobject_cast<CommentItem2*>(rows[i]), nullptr) << i;
    EXPECT_NE(qobject_cast<CommentItem*>(rows[4]), nullptr);
    EXPECT_EQ(unisolated(rows[1]->reply_to_text()), "回复 @司南");
    EXPECT_EQ(unisolated(rows[2]->reply_to_text().toStdString()), "回复 @" + nick);
    EXPECT_EQ(unisolated(rows[3]->reply_to_text().toStdString()), "回复 @" + nick);
    EXPECT_FALSE(rows[0]->has_reply_to_label());
    EXPECT_EQ(rows[1]->name_text().toStdString(), nick);

    // The card's own comment input: hidden at first, a first-level comment when sent.
    EXPECT_FALSE(card->comment_input_shown());
    card->comment_button()->click();
    ASSERT_NE(card->comment_field(), nullptr);
    EXPECT_TRUE(card->comment_input_shown());
    EXPECT_EQ(card->comment_field()->placeholderText(), "写评论...");
    card->comment_field()->setText("  ");
    QTest::keyClick(card->comment_field(), Qt::Key_Return);
    EXPECT_TRUE(card->comment_input_shown());  // blank: nothing sent
    card->comment_field()->setText("今晚见");
    QTest::keyClick(card->comment_field(), Qt::Key_Return);
    h.pump();
    EXPECT_FALSE(card->comment_input_shown());
    ASSERT_EQ(card->comment_rows().size(), 6u);
    EXPECT_EQ(card->comment_button()->text(), "评论 6");
    EXPECT_EQ(unisolated(card->comment_rows().back()->content_text()), "今晚见");
    EXPECT_EQ(card->comment_rows().back()->data().parent_id, 0);
    EXPECT_NE(qobject_cast<CommentItem*>(card->comment_rows().back()), nullptr);

    // A reply from a row: placeholder names whom it answers; sent, it is a CommentItem2 there.
    CommentRow* first = rows[0];
    QTest::mouseClick(first, Qt::LeftButton, {}, first->reply_button_rect().center());
    ASSERT_NE(first->reply_field(), nullptr);
    EXPECT_TRUE(first->is_reply_input_shown());
    EXPECT_EQ(unisolated(first->reply_field()->placeholderText()), "回复 @司南");
    first->reply_field()->setText("   ");
    first->send_reply();
    EXPECT_EQ(h.ctx->dynamics().get_comments(2).size(), 6u);  // blank: nothing
    first->reply_field()->setText(" 我会准时到 ");
    QTest::keyClick(first->reply_field(), Qt::Key_Return);
    h.pump();
    ASSERT_EQ(card->comment_rows().size(), 7u);
    EXPECT_EQ(card->comment_button()->text(), "评论 7");
    CommentRow* mine = card->comment_rows()[4];  // last reply below comment 1, oldest first
    EXPECT_EQ(unisolated(mine->content_text()), "我会准时到");
    EXPECT_EQ(unisolated(mine->reply_to_text()), "回复 @司南");
    EXPECT_EQ(mine->data().parent_id, 1);
}

TEST_F(FeedUiTest, RepliesWithoutAVisibleParentStayOut) {
    start();
    DynamicService& feed = h.ctx->dynamics();
    // Post 1 of the harness; a reply to a comment that is not there, and one to a later one.
    const std::int64_t top = feed.post_comment(1, 0, "operator", 2, "第一", 0.0);
    feed.post_comment(1, 999, "operator", 3, "孤儿", 0.0);
    const std::int64_t later = feed.post_comment(1, 0, "operator", 4, "晚到", 600.0);
    feed.post_comment(1, later, "operator", 5, "回晚到", 0.0);
    feed.post_comment(1, top, "operator", 5, "回第一", 0.0);
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> shown;
    for (CommentRow* r : list->card_of(1)->comment_rows())
        shown.push_back(r->content_text().toStdString());
    EXPECT_EQ(unisolated(shown), (std::vector<std::string>{"第一", "回第一"}));
}

TEST_F(FeedUiTest, ALongThreadComesASliceAtATimeInOrderAndARebuildStartsOver) {
    start();
    DynamicService& feed = h.ctx->dynamics();
    // 60 first-level comments, each answered once: 120 rows.
    for (int i = 0; i < 60; ++i) {
        const std::int64_t top =
            feed.post_comment(1, 0, "operator", 2, "评论" + std::to_string(i), 0.0);
        feed.post_comment(1, top, "operator", 3, "回复" + std::to_string(i), 0.0);
    }
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    DynamicItem* card = list->card_of(1);
    ASSERT_NE(card, nullptr);
    auto contents = [&] {
        std::vector<std::string> out;
        for (CommentRow* r : card->comment_rows())
            out.push_back(unisolated(r->content_text().toStdString()));
        return out;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        expected.push_back("评论" + std::to_string(i));
        expected.push_back("回复" + std::to_string(i));
    }
    for (int i = 0; i < 20 && !card->thread_complete(); ++i) h.pump(1);
    ASSERT_TRUE(card->thread_complete());
    EXPECT_EQ(contents(), expected);

    // A new comment while the thread is still coming: rebuilt once, nothing twice.
    card->load_comments();
    EXPECT_EQ(card->comment_rows().size(), DynamicItem::ROWS_PER_TURN);
    feed.post_comment(1, 0, "user", 0, "最后一条", 0.0);
    for (int i = 0; i < 20 && !card->thread_complete(); ++i) h.pump(1);
    expected.push_back("最后一条");
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(card->comment_button()->text(), "评论 121");
}

TEST(FeedText, AWrappedLabelMeasuresItsNewTextAndFont) {
    WrapLabel label;
    label.setWordWrap(true);
    label.setText("短");
    const int one_line = label.heightForWidth(120);
    EXPECT_EQ(label.heightForWidth(120), one_line);
    label.setText(QString(40, QChar(0x957F)));  // 长 ×40: several lines at 120 px
    const int lines = label.heightForWidth(120);
    EXPECT_GT(lines, 2 * one_line);
    QFont larger = label.font();
    larger.setPixelSize(larger.pixelSize() > 0 ? larger.pixelSize() * 2 : 28);
    label.setFont(larger);
    EXPECT_GT(label.heightForWidth(120), lines);
    label.setContentsMargins(0, 10, 0, 10);
    const int with_margins = label.heightForWidth(120);
    label.setContentsMargins(0, 0, 0, 0);
    EXPECT_EQ(label.heightForWidth(120), with_margins - 20);
}

TEST_F(FeedUiTest, ACardFilledAgainKeepsNothingOfItsLastPost) {
    start();
    DynamicService& feed = h.ctx->dynamics();
    feed.post_comment(1, 0, "operator", 2, "旧评论", 0.0);
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    DynamicItem* card = list->card_of(1);
    Post other = *feed.get_dynamic(1);
    other.id = 99;  // another post, as the list would hand over
    other.content = "另一条";
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->comment_rows().empty());
    card->toggle_comment_input();
    card->comment_field()->setText("写了一半");
    card->recycle();
    card->set_data(other);
    h.pump();
    EXPECT_EQ(card->get_dynamic_id(), 99);
    EXPECT_TRUE(card->comment_rows().empty());
    EXPECT_FALSE(card->comment_input_shown());
    EXPECT_TRUE(card->comment_field()->text().isEmpty());
    for (CommentRow* r : card->comment_rows()) EXPECT_NE(r->data().dynamic_id, 1);
}

// A file edited by hand may hold the likers' ids as text: they still count and name their likers
// (newest like first).
TEST_F(FeedUiTest, LikesStoredAsTextCountAsLikes) {
    json posts = json::object();
    posts["1"] = post(1, 0, h.rt.now() - 60, "有人吗");
    posts["1"]["likes"] = json::array({"2", 0, " 5"});
    h.seed_table("dynamics.json", posts);
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    DynamicItem* card = list->card_of(1);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->like_button()->text(), "赞 3");
    EXPECT_TRUE(card->liked());
    EXPECT_EQ(card->likers_label()->text().toStdString(), "小铃、博士、莫洛赞了");
}

TEST_F(FeedUiTest, MentionsLinkOnlyExactNamesAndOpenThePrivateChat) {
    json posts = json::object();
    posts["1"] = post(1, 0, h.rt.now() - 60, "晚上好 @莫洛 一起吃饭吗");
    posts["2"] = post(2, 0, h.rt.now() - 120, "晚上好 @莫洛，一起吃饭吗 @莫洛洛 @无名 ");
    posts["3"] = post(3, 0, h.rt.now() - 180, "@司南\n@小铃");
    h.seed_table("dynamics.json", posts);
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    const Rendered linked = render(*list->card_of(1)->content_label());
    EXPECT_EQ(linked.plain, "晚上好 @莫洛 一起吃饭吗");
    EXPECT_EQ(linked.hrefs, (std::vector<QString>{"op:2"}));
    EXPECT_TRUE(render(*list->card_of(2)->content_label()).hrefs.empty());
    const Rendered lines = render(*list->card_of(3)->content_label());
    EXPECT_EQ(lines.plain, "@司南\n@小铃");
    EXPECT_EQ(lines.hrefs, (std::vector<QString>{"op:6", "op:5"}));

    // Following the link opens the private chat with 莫洛.
    Q_EMIT list->card_of(1)->content_label()->linkActivated(linked.hrefs[0]);
    h.pump();
    EXPECT_EQ(scenes().current_path(), "ChatDetail");
    EXPECT_EQ(js::get_string(scenes().get_current_scene_data(), "chat_id"), "private_2");
}

TEST_F(FeedUiTest, MarkupInPostsIsShownAsTypedAndNoLinkLeavesTheApp) {
    const std::string hostile =
        "<a href=\"http://x\">点我</a> <img src=x> <b>粗</b> <font color=red>红</font> "
        "&amp; <a href=\"op:3\">伪装</a> @莫洛 <script>x</script>";
    json posts = json::object();
    posts["1"] = post(1, 2, h.rt.now() - 60, hostile);
    h.seed_table("dynamics.json", posts);
    json comments = json::object();
    comments["1"] = feed_scene::comment(1, 1, 0, 3, h.rt.now() - 30, "<a href=\"http://x\">评</a>");
    h.seed_table("comments.json", comments);
    UrlRecorder recorder;
    for (const char* scheme : {"http", "https", "file", "op", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    DynamicItem* card = list->card_of(1);
    ASSERT_NE(card, nullptr);

    const Rendered r = render(*card->content_label());
    EXPECT_EQ(r.plain, hostile);  // every character as typed
    EXPECT_EQ(r.images, 0);
    // The one link is the mention's, made by the app; the typed anchors are text.
    EXPECT_EQ(r.hrefs, (std::vector<QString>{"op:2"}));
    EXPECT_FALSE(card->content_label()->openExternalLinks());
    CommentRow* row = card->comment_rows().at(0);
    EXPECT_EQ(unisolated(row->content_text().toStdString()),
              "<a href=\"http://x\">评</a>");  // drawn as text

    // Clicking all over the text opens nothing outside; at most the mention's chat.
    QLabel* label = card->content_label();
    for (int y = 2; y < label->height(); y += 6) {
        for (int x = 2; x < label->width(); x += 10)
            QTest::mouseClick(label, Qt::LeftButton, {}, {x, y});
    }
    h.pump();
    EXPECT_TRUE(recorder.opened.empty());
    // Targets a typed text could name are refused however they reach the card.
    const std::size_t before = scenes().stack_size();
    for (const char* href : {"http://x", "op:3x", "op:", "op:-2", "op:0", "file:///etc/passwd"}) {
        card->open_link(href);
        h.pump();
    }
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_EQ(scenes().stack_size(), before);
    EXPECT_EQ(operator_of_link("op:2"), 2);
    EXPECT_EQ(operator_of_link("op:2x"), std::nullopt);
    for (const char* scheme : {"http", "https", "file", "op", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(FeedUiTest, PublishingWithThePicker) {
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    list->publish_button()->click();
    h.pump();
    auto* page = qobject_cast<PublishDynamic*>(scenes().current_page());
    ASSERT_NE(page, nullptr);
    const std::size_t stack = scenes().stack_size();

    // Blank: nothing happens, the page stays.
    page->editor()->setPlainText("  \n ");
    page->publish_button()->click();
    h.pump();
    EXPECT_EQ(scenes().current_page(), page);
    EXPECT_EQ(h.ctx->dynamics().get_dynamics_page(0, 50).size(), 1u);

    page->editor()->setPlainText("今晚看星星");
    page->at_button()->click();
    h.pump();
    OperatorMultiSelect* picker = page->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->is_open());
    EXPECT_TRUE(picker->checked_ids().empty());
    for (OperatorSelectItem* row : picker->rows()) {
        if (row->operator_id() == 2 || row->operator_id() == 6)
            QTest::mouseClick(row, Qt::LeftButton);
    }
    picker->confirm_button()->click();
    h.pump();
    EXPECT_EQ(page->at_button()->text(), "@ 已选 2 干员");
    EXPECT_EQ(page->editor()->toPlainText(), "今晚看星星 @莫洛 @司南 ");
    EXPECT_EQ(page->chosen_ids(), (std::vector<std::int64_t>{2, 6}));

    // The back action closes a fresh picker only.
    page->at_button()->click();
    h.pump();
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    h.pump();
    EXPECT_EQ(scenes().current_page(), page);

    page->publish_button()->click();
    h.pump();
    EXPECT_EQ(scenes().stack_size(), stack - 1);
    EXPECT_EQ(scenes().current_page(), list);
    // The post's text is the user's own: not in the log unless debugging.
    EXPECT_EQ(h.rt.logs().joined().find("今晚看星星"), std::string::npos);
    ASSERT_FALSE(list->cards().empty());
    const Rendered r = render(*list->cards().front()->content_label());
    EXPECT_EQ(r.plain, "今晚看星星 @莫洛 @司南");
    EXPECT_EQ(r.hrefs, (std::vector<QString>{"op:2", "op:6"}));
}

TEST_F(FeedUiTest, GenerateNowIsDisabledUntilTheRunEnds) {
    start();
    auto* list = open<DynamicList>("DynamicList");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 20; ++i) h.model_replies.push_back("甲板上的风很大。");
    list->generate_button()->click();
    EXPECT_FALSE(list->generate_button()->isEnabled());
    EXPECT_EQ(list->generate_button()->text(), "生成中...");
    list->generate_button()->click();  // ignored while running
    for (int i = 0; i < 600 && !list->generate_button()->isEnabled(); ++i) h.advance(1, 0.5);
    EXPECT_TRUE(list->generate_button()->isEnabled());
    EXPECT_EQ(list->generate_button()->text(), "立即生成");
    EXPECT_GT(list->cards().size(), 1u);  // the new posts came in through the notifications
}

TEST_F(FeedUiTest, TwoRemindersOnOnePostAreReadByOpeningIt) {
    feed_scene::seed(h);
    start();
    h.window->main_screen().switch_tab(2);
    h.pump();
    auto* hub = qobject_cast<FeaturePage*>(h.window->main_screen().tab_page(2));
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->reminder_badge()->text(), "2");
    auto* entry = hub->findChild<HubEntry*>("feedButton");
    ASSERT_NE(entry, nullptr);
    entry->click();
    h.pump();
    auto* list = qobject_cast<DynamicList*>(scenes().current_page());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->reminder_button()->text(), "提醒 2");
    list->reminder_button()->click();
    h.pump();
    auto* reminders = qobject_cast<ReminderList*>(scenes().current_page());
    ASSERT_NE(reminders, nullptr);
    ASSERT_EQ(reminders->rows().size(), 2u);
    // Newest first: 小铃's comment, then 司南's answer to the mention.
    ReminderItem* comment = reminders->rows()[0];
    EXPECT_EQ(unisolated(comment->sender_label()->text()), "小铃");
    EXPECT_EQ(unisolated(comment->text_label()->text()), "星图好漂亮～");
    EXPECT_EQ(comment->time_label()->text(), "30分钟前");
    EXPECT_EQ(comment->shown_avatar(), "assets/avatars/avatar_5.png");
    EXPECT_EQ(unisolated(reminders->rows()[1]->sender_label()->text()), "司南");

    QTest::mouseClick(comment, Qt::LeftButton);
    h.pump();
    auto* detail = qobject_cast<DynamicDetail*>(scenes().current_page());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->dynamic_id(), 2);
    EXPECT_EQ(detail->comment_rows().size(), 5u);
    EXPECT_EQ(h.ctx->dynamics().unread_reminder_count(), 0u);
    EXPECT_TRUE(h.rt.logs().contains("ReminderList: 点击提醒，reminder_id=2 dynamic_id=2"));

    // A first-level comment from the bar, shown in the card and in the list below.
    detail->input_bar()->input()->setText("谢谢大家");
    detail->input_bar()->send_button()->click();
    h.pump();
    EXPECT_EQ(detail->comment_rows().size(), 6u);
    EXPECT_EQ(detail->card()->comment_rows().size(), 6u);
    EXPECT_EQ(detail->comment_rows().back()->data().parent_id, 0);
    // Each comment is on screen once: under 全部评论, not again inside the card.
    int shown = 0;
    for (auto* row : detail->findChildren<CommentRow*>()) shown += row->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 6);
    // Liking from the card here.
    detail->card()->like_button()->click();
    h.pump();
    EXPECT_TRUE(detail->card()->liked());
    EXPECT_EQ(detail->card()->like_button()->text(), "赞 5");

    scenes().pop_scene();
    h.pump();
    EXPECT_EQ(scenes().current_page(), reminders);
    EXPECT_TRUE(reminders->rows().empty());
    EXPECT_EQ(list->reminder_button()->text(), "提醒 0");
    EXPECT_FALSE(hub->reminder_badge()->isVisible());

    // A comment shown in 15 seconds reminds only then, at the top of the open list.
    h.ctx->dynamics().post_comment(2, 0, "operator", 4, "看起来不错", 15.0);
    h.advance(5);
    EXPECT_TRUE(reminders->rows().empty());
    h.advance(11);
    ASSERT_EQ(reminders->rows().size(), 1u);
    EXPECT_EQ(unisolated(reminders->rows()[0]->text_label()->text()), "看起来不错");
    EXPECT_EQ(unisolated(reminders->rows()[0]->sender_label()->text()), "凯恩");
    EXPECT_EQ(list->reminder_button()->text(), "提醒 1");
    EXPECT_EQ(hub->reminder_badge()->text(), "1");
}

TEST_F(FeedUiTest, DetailOfAMissingPostClosesAndReadsItsReminders) {
    feed_scene::seed(h);
    json reminders = json::object();
    reminders["1"] =
        feed_scene::reminder(1, 77, "comment", "评论了你的动态", 2, h.rt.now() - 60, "");
    reminders["2"] = feed_scene::reminder(2, 77, "reply", "回复了你的评论", 0, h.rt.now() - 90, "");
    h.seed_table("reminders.json", reminders);
    start();
    auto* list = open<ReminderList>("ReminderList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(unisolated(list->rows()[0]->text_label()->text()),
              "评论了你的动态");                                 // no comment text
    EXPECT_EQ(list->rows()[1]->sender_label()->text(), "系统");  // no sender
    EXPECT_EQ(list->rows()[1]->shown_avatar(), "assets/avatars/avatar_system.png");
    QTest::mouseClick(list->rows()[0], Qt::LeftButton);
    h.pump();
    EXPECT_EQ(scenes().current_page(), list);
    EXPECT_TRUE(h.rt.logs().contains("动态不存在，ID=77"));
    EXPECT_EQ(h.ctx->dynamics().unread_reminder_count(), 0u);
    EXPECT_TRUE(list->rows().empty());

    // Without an id the page closes too.
    scenes().push_scene("DynamicDetail");
    h.pump();
    EXPECT_EQ(scenes().current_page(), list);
    EXPECT_TRUE(h.rt.logs().contains("错误：未传递动态ID"));
}

TEST_F(FeedUiTest, OpeningAReplyInTheDetailScrollsItsRowNearTheTop) {
    json comments = json::object();
    for (int i = 1; i <= 30; ++i) {
        comments[std::to_string(i)] = feed_scene::comment(
            i, 1, 0, 2 + i % 6, h.rt.now() - 3000 + i * 60.0, "第" + std::to_string(i) + "条评论");
    }
    h.seed_table("comments.json", comments);
    start();
    auto* detail = open<DynamicDetail>("DynamicDetail", json{{"dynamic_id", 1}});
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->comment_rows().size(), 30u);
    CommentRow* fifth = detail->comment_rows()[4];
    QTest::mouseClick(fifth, Qt::LeftButton, {}, fifth->reply_button_rect().center());
    h.pump();
    EXPECT_TRUE(fifth->is_reply_input_shown());
    const int top = fifth->mapTo(detail->scroll()->widget(), QPoint(0, 0)).y();
    EXPECT_GT(top, 20);
    EXPECT_EQ(detail->scroll()->verticalScrollBar()->value(), top - 20);
    // Hiding it again clears what was typed.
    fifth->reply_field()->setText("草稿");
    QTest::mouseClick(fifth, Qt::LeftButton, {}, fifth->reply_button_rect().center());
    EXPECT_FALSE(fifth->is_reply_input_shown());
    EXPECT_TRUE(fifth->reply_field()->text().isEmpty());
}

}  // namespace
}  // namespace ql::test

#include "feed_test.moc"
