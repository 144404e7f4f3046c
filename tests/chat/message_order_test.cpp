// The chat screen's order of a chat's stored rows.

#include "chat/message_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql::test {
namespace {

struct Row {
    std::int64_t id;
    double ts;
    bool revoked = false;
    bool object = true;
};

struct Case {
    const char* what;
    std::vector<Row> rows;           // in the file's order
    std::vector<std::size_t> order;  // the expected indices into rows
};

std::vector<StoredRow> stored(const std::vector<Row>& rows) {
    std::vector<StoredRow> out;
    for (const Row& r : rows) {
        StoredRow s;
        s.key = std::to_string(r.id);
        s.id = r.id;
        s.timestamp = r.ts;
        s.revoked = r.revoked;
        s.is_object = r.object;
        out.push_back(s);
    }
    return out;
}

TEST(MessageOrder, OldestFirstByTimeThenIdThenFileOrder) {
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"already in order", {{1, 10}, {2, 20}, {3, 30}}, {0, 1, 2}},
        // Keys in text order put 10 before 9; ids and times run together.
        {"keys in text order", {{1, 1}, {10, 10}, {11, 11}, {2, 2}, {9, 9}}, {0, 3, 4, 1, 2}},
        {"times against the ids", {{1, 30}, {2, 10}, {3, 20}}, {1, 2, 0}},
        {"equal times by id", {{3, 5}, {1, 5}, {2, 5}}, {1, 2, 0}},
        // A shared id and time keeps the rows as the file has them.
        {"shared id and time", {{4, 7}, {2, 1}, {4, 7}}, {1, 0, 2}},
        {"ids far apart", {{1000000, 2}, {1, 1}, {-5, 3}}, {1, 0, 2}},
        {"ids at the ends of the range", {{INT64_MAX, 2}, {INT64_MIN, 1}}, {1, 0}},
        {"rows that are no object left out", {{2, 2}, {1, 1, false, false}, {3, 3}}, {0, 2}},
        {"recalled rows kept in place", {{1, 1}, {2, 2, true}, {3, 3}}, {0, 1, 2}},
        {"a message announced late with an early time", {{1, 10}, {2, 20}, {3, 5}}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<StoredRow> rows = stored(c.rows);
        const std::vector<OrderedMessage> got = order_messages(rows);
        std::vector<std::size_t> indices;
        for (const OrderedMessage& m : got) {
            indices.push_back(m.index);
            EXPECT_EQ(m.id, rows[m.index].id) << c.what;
            EXPECT_EQ(m.timestamp, rows[m.index].timestamp) << c.what;
            EXPECT_EQ(m.revoked, rows[m.index].revoked) << c.what;
        }
        EXPECT_EQ(indices, c.order) << c.what;
    }
}

}  // namespace
}  // namespace ql::test
