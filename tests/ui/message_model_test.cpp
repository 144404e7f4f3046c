/*
 * Tests the list model behind a chat: which stored rows it lists, in what order, where a new
 * message lands and which signals it sends. The harness seeds one chat before the app starts, and
 * each model test then builds its own model on the app's database and calls reload() to fill it.
 * Signal spies count the changes, so an announcement too many fails as surely as a missing one.
 * The last test needs no app and checks how a message's fields decide its kind.
 */
#include "ui/chat/message_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "store/companion_id.h"
#include "tests/support/ui_harness.h"

namespace ql {
namespace {

using test::UiHarness;
using Kind = MessageModel::Kind;

std::vector<std::int64_t> ids_of(const MessageModel& m) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < m.size(); ++i) out.push_back(m.entry(i).id);
    return out;
}

// A message with just the fields that placing needs. It is not stored anywhere, so the model lists
// its id while the database has no record of it.
Message line(std::int64_t id, double at) {
    Message m;
    m.id = id;
    m.sender_type = "operator";
    m.sender_id = 3;
    m.timestamp = at;
    return m;
}

class MessageModelTest : public ::testing::Test {
protected:
    UiHarness h;
    double t0 = 0;
    void SetUp() override {
        t0 = h.rt.now() - 120;
        // Stored out of time order, one recalled: the model shows them by time.
        json late = h.operator_message(3, "三");
        late["timestamp"] = t0 + 120;
        json early = h.user_message("一");
        early["timestamp"] = t0;
        json middle = h.operator_message(3, "二");
        middle["timestamp"] = t0 + 60;
        middle["revoked"] = true;
        // The rows get their ids in the order given: late is 1, early is 2 and middle is 3. Sorted
        // by time they read 2, 3, 1, the order the tests expect.
        h.seed_messages("private_3", {late, early, middle});
        h.start();
    }
};

TEST_F(MessageModelTest, ListsTheStoredRowsInTimeOrderAndPlacesNewOnesByTimeThenId) {
    MessageModel model(h.ctx->database(), "private_3");
    model.reload();
    ASSERT_EQ(ids_of(model), (std::vector<std::int64_t>{2, 3, 1}));
    // A recalled message stays in the list at its place in time, with its own kind, and is not
    // dropped.
    EXPECT_TRUE(model.entry(1).revoked);
    EXPECT_EQ(model.data(model.index(1), MessageModel::KindRole).toInt(),
              static_cast<int>(Kind::Recalled));
    const auto records = model.records(0, 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].content, "一");
    EXPECT_EQ(records[2].content, "三");
    EXPECT_EQ(model.data(model.index(2), MessageModel::MessageRole).value<Message>().content, "三");

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    struct Case {
        std::int64_t id;
        double at;
        int row;  // where it lands; -1: refused
    };
    // The cases build on each other. From 2, 3, 1 the first gives 2, 3, 10, 1, then 2, 0, 3, 10,
    // 1. Id 11 goes to the front, and id 12 follows six entries, hence row 6. Changing their order
    // changes the expected rows.
    const Case cases[] = {
        {10, t0 + 60, 2},   // an equal time: after the smaller id
        {0, t0 + 60, 1},    // ... before the larger one
        {11, t0 - 1, 0},    // stamped before everything
        {12, t0 + 999, 6},  // the newest
        {3, t0 + 500, -1},  // listed already
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.insert(line(c.id, c.at)), c.row) << c.id;
        if (c.row >= 0) {
            ASSERT_FALSE(inserted.isEmpty());
            // Argument 1 of rowsInserted is the first inserted row, so a view is told the same row
            // that insert() returns.
            EXPECT_EQ(inserted.takeLast().at(1).toInt(), c.row) << c.id;
        }
    }
    // The refused duplicate must not have sent a signal, or a view would count a row that is not
    // there.
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_EQ(ids_of(model), (std::vector<std::int64_t>{11, 2, 0, 3, 10, 1, 12}));
    EXPECT_TRUE(model.remove(0));
    EXPECT_FALSE(model.remove(0));
    EXPECT_FALSE(model.contains(0));
    EXPECT_EQ(model.row_of(10), 3u);
    // An unlisted id gives size(), one past the last row, so callers must compare with it before
    // using the result as a row.
    EXPECT_EQ(model.row_of(99), model.size());
    // A row the store does not have (announced, never stored) reads as no record.
    EXPECT_EQ(model.records(0, model.size()).size(), 3u);
}

TEST_F(MessageModelTest, MarksOutliveAReloadAndAnnounceOnlyChanges) {
    MessageModel model(h.ctx->database(), "private_3");
    model.reload();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.set_pending(1, true);
    // The repeated call changes nothing and must stay silent. That leaves two signals in all: one
    // for the mark and one for the highlight.
    model.set_pending(1, true);
    model.set_highlights(2, {{0, 1}});
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), QList<int>{MessageModel::HighlightRole});
    model.reload();
    // Marks belong to message ids and not to rows, so rebuilding the list keeps them.
    EXPECT_TRUE(model.data(model.index(2), MessageModel::PendingRole).toBool());
    using Ranges = QList<QPair<int, int>>;
    EXPECT_EQ(model.data(model.index(0), MessageModel::HighlightRole).value<Ranges>(),
              (Ranges{{0, 1}}));
    model.set_pending(1, false);
    model.set_highlights(2, {});
    model.set_highlights(2, {});
    // Two signals from before and two for the clearing. Neither the reload nor the second clearing
    // adds a dataChanged.
    EXPECT_EQ(changed.size(), 4);
    EXPECT_FALSE(model.pending(1));
    EXPECT_EQ(model.highlights(2), nullptr);
    // A chat id the store refuses lists nothing.
    MessageModel outside(h.ctx->database(), "../private_3");
    outside.reload();
    EXPECT_TRUE(outside.empty());
}

TEST(MessageKindTest, EachKindOfLine) {
    auto with = [](const char* sender_type, std::int64_t sender, json extra) {
        json row{{"id", 1}, {"sender_type", sender_type}, {"sender_id", sender}, {"content", "x"}};
        // An empty {} arrives as a null value, not as an object, and update() throws on that,
        // hence the check.
        if (extra.is_object()) row.update(extra);
        return *Message::from_json(row);
    };
    const struct {
        Message m;
        Kind kind;
    } cases[] = {
        {with("user", 0, {}), Kind::UserLine},
        {with("user", 0, {{"audio", "media/a.wav"}}), Kind::UserVoice},
        {with("user", 0, {{"audio", "media/a.wav"}, {"revoked", true}}), Kind::Recalled},
        {with("operator", 3, {}), Kind::OperatorLine},
        {with("operator", VELIN_OPERATOR_ID, {{"voice", "v.mp3"}}), Kind::OperatorVoice},
        {with("operator", VELIN_OPERATOR_ID, {{"voice", ""}}), Kind::OperatorLine},
        {with("operator", 3, {{"voice", "v.mp3"}}), Kind::OperatorLine},  // only hers speak
        {with("system", 0, {}), Kind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageModel::kind_of(c.m), c.kind) << c.m.to_json();
}

}  // namespace
}  // namespace ql
