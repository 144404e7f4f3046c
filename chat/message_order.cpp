#include "chat/message_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ql {

std::vector<OrderedMessage> order_messages(const std::vector<StoredRow>& rows) {
    std::vector<OrderedMessage> order;
    order.reserve(rows.size());
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StoredRow& m = rows[i];
        if (!m.is_object) continue;
        order.push_back({i, m.id, m.timestamp, m.revoked});
        low = std::min(low, m.id);
        high = std::max(high, m.id);
    }
    auto in_order = [](const std::vector<OrderedMessage>& v) {
        for (std::size_t i = 1; i < v.size(); ++i) {
            if (message_before(v[i].timestamp, v[i].id, v[i - 1].timestamp, v[i - 1].id)) {
                return false;
            }
        }
        return true;
    };
    if (in_order(order)) return order;
    // The file holds its rows in the text order of their keys ("10" before "9"), while ids and
    // times usually grow together: placing each row at its id puts them in their final order
    // in one pass. Distinct ids that also run with the times leave no ties, so the result is
    // the sort's own; anything else (a shared id, times out of step, ids far apart) is sorted.
    // Unsigned, so ids at the ends of the range do not overflow.
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    if (span < 2 * order.size()) {
        std::vector<std::uint32_t> slot(static_cast<std::size_t>(span) + 1, UINT32_MAX);
        bool distinct = true;
        for (std::uint32_t i = 0; i < order.size(); ++i) {
            std::uint32_t& s = slot[static_cast<std::size_t>(
                static_cast<std::uint64_t>(order[i].id) - static_cast<std::uint64_t>(low))];
            if (s != UINT32_MAX) {
                distinct = false;
                break;
            }
            s = i;
        }
        if (distinct) {
            std::vector<OrderedMessage> placed;
            placed.reserve(order.size());
            for (std::uint32_t s : slot) {
                if (s != UINT32_MAX) placed.push_back(order[s]);
            }
            if (in_order(placed)) return placed;
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const OrderedMessage& a, const OrderedMessage& b) {
                         return message_before(a.timestamp, a.id, b.timestamp, b.id);
                     });
    return order;
}

}  // namespace ql
