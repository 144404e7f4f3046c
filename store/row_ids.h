#pragma once

// Tables that number their rows ("largest id + 1") must never give an id twice: the feed's purge
// removes the newest-numbered rows too, and a reminder that survives its post would open
// whichever post took the freed id. Such a table keeps the greatest id it ever gave under
// ID_MARK_KEY, beside its rows, written in the same write as the row that raised it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "store/database.h"

namespace ql {

// Not a whole number, so no reader takes it for a row.
inline constexpr std::string_view ID_MARK_KEY = "last_id";

// The greatest id the table has given: its mark or its greatest whole-number key. A table
// without a mark (written before marks existed, or set aside as damaged) also counts `floor`
// (the greatest id other tables still point at), so rows that point at a purged id keep
// pointing at nothing.
inline std::int64_t greatest_given_id(const json& table,
                                      const std::function<std::int64_t()>& floor = {}) {
    std::int64_t best = 0;
    bool marked = false;
    if (!table.is_object()) return floor ? floor() : 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key() == ID_MARK_KEY) {
            marked = true;
            best = std::max(best, js::to_int(*it, 0));
        } else if (auto v = js::try_int(json(it.key())); v && *v > best) {
            best = *v;
        }
    }
    if (!marked && floor) best = std::max(best, floor());
    return best;
}

// Ids a machine takes while its data is synced with others: only n % modulus == slot, so two
// machines never give the same id (1 and 0: any id).
struct RowIdClass {
    std::int64_t modulus = 1;
    std::int64_t slot = 0;
};

// The smallest id above `last` in the class; `last` itself at the limit.
inline std::int64_t next_id_in_class(std::int64_t last, const RowIdClass& c) {
    const std::int64_t mod = std::max<std::int64_t>(c.modulus, 1);
    const std::int64_t slot = ((c.slot % mod) + mod) % mod;
    const std::int64_t n = js::saturating_add(last, 1);
    if (n == last) return last;
    const std::int64_t step = ((slot - n % mod) % mod + mod) % mod;
    return n > std::numeric_limits<std::int64_t>::max() - step ? last : n + step;
}

// Stores the row under the next id no row of the table ever had, together with the raised mark,
// in one write; the id, or -1 when nothing was stored (the limit reached, a failed write).
inline std::int64_t append_numbered(Database& db, std::string_view table, json row,
                                    const std::function<std::int64_t()>& floor = {},
                                    const RowIdClass& id_class = {}) {
    std::int64_t last = 0;
    db.read_table(table, [&](const json& rows) { last = greatest_given_id(rows, floor); });
    const std::int64_t id = next_id_in_class(last, id_class);
    if (id == last) return -1;  // the limit: a stored row would be replaced
    row["id"] = id;
    const std::string key = std::to_string(id);
    if (!db.update_rows(table, json{{key, std::move(row)}, {std::string(ID_MARK_KEY), id}}))
        return -1;
    return id;
}

}  // namespace ql
