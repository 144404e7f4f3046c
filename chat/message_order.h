#pragma once

// The order in which the chat screen shows a chat's stored rows: oldest first by `timestamp`,
// equal times by `id`, rows equal in both in the file's order. Rows that are no object are left
// out; recalled rows stay in their place (the screen shows a line for each), marked as such.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/message_file.h"

namespace ql {

struct OrderedMessage {
    std::size_t index;  // of the row in the input
    std::int64_t id;
    double timestamp;
    bool revoked;
};

[[nodiscard]] std::vector<OrderedMessage> order_messages(const std::vector<StoredRow>& rows);

// True when a row of (ta, ia) comes before one of (tb, ib).
[[nodiscard]] inline bool message_before(double ta, std::int64_t ia, double tb, std::int64_t ib) {
    return ta < tb || (ta == tb && ia < ib);
}

}  // namespace ql
