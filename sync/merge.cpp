#include "sync/merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace ql::sync {
namespace {

const json kNone;  // absent

bool is_counter_key(const std::string& key) {
    // Marks of ids ever given: taking the smaller one would give an id twice.
    return key == "last_id" || key == "last_message_id";
}

// nullptr: absent on that side.
bool same(const json* a, const json* b) { return a == b || (a && b && *a == *b); }

struct FieldPick {
    const json* value = nullptr;
    bool conflict = false;
    bool kept_local = false;
};

// One value, three ways. A recall is never undone by the other side's older view of the line.
FieldPick pick(const std::string& key, const json* b, const json* l, const json* r,
               bool local_newer) {
    if (same(l, r)) return {l};
    if (same(l, b)) return {r};
    if (same(r, b)) return {l};
    if (is_counter_key(key) && l && r && l->is_number() && r->is_number())
        return {l->get<double>() >= r->get<double>() ? l : r};
    if (key == "revoked" && ((l && *l == true) || (r && *r == true)))
        return {(l && *l == true) ? l : r};
    return {local_newer ? l : r, true, local_newer};
}

const json* find(const json& obj, const std::string& key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

json value_or_null(const json* v) { return v ? *v : json(); }

json merge_row(const std::string& row_key, const json& b, const json& l, const json& r,
               bool local_newer, std::vector<Conflict>& conflicts) {
    if (!l.is_object() || !r.is_object()) {
        const FieldPick p = pick(row_key, &b, &l, &r, local_newer);
        if (p.conflict)
            conflicts.push_back({row_key, "", *p.value, p.kept_local ? r : l, p.kept_local});
        return *p.value;
    }
    json out = json::object();
    std::set<std::string> keys;
    for (const auto& side : {&b, &l, &r})
        if (side->is_object())
            for (auto it = side->begin(); it != side->end(); ++it) keys.insert(it.key());
    for (const std::string& k : keys) {
        const json* lk = find(l, k);
        const json* rk = find(r, k);
        const FieldPick p = pick(k, find(b, k), lk, rk, local_newer);
        if (p.conflict)
            conflicts.push_back({row_key, k, value_or_null(p.value),
                                 value_or_null(p.kept_local ? rk : lk), p.kept_local});
        if (p.value) out[k] = *p.value;
    }
    return out;
}

const json& in_b_value(const json& obj, const std::string& key) {
    const json* v = find(obj, key);
    return v ? *v : kNone;
}

// One line seen by both sides (perhaps edited or recalled on one): same sender, same moment.
bool same_message(const json& a, const json& b) {
    return a.is_object() && b.is_object() &&
           js::get_string(a, "sender_type") == js::get_string(b, "sender_type") &&
           js::get_int(a, "sender_id", -1) == js::get_int(b, "sender_id", -1) &&
           js::get_double(a, "timestamp", -1) == js::get_double(b, "timestamp", -1);
}

std::int64_t max_int_key(const json& t) {
    std::int64_t m = 0;
    for (auto it = t.begin(); it != t.end(); ++it) {
        try {
            m = std::max<std::int64_t>(m, std::stoll(it.key()));
        } catch (...) {
        }
        if (it->is_object()) m = std::max<std::int64_t>(m, js::get_int(*it, "id", 0));
    }
    return m;
}

// One line under two ids: a sync that renumbered it was cut off and the next one met both
// copies. The copy the other side holds stays (the lower id when both or neither do); a recall
// or edit on the other copy is kept.
void drop_twins(json& merged, const json& remote, std::vector<Conflict>& conflicts) {
    // Content is part of it: two lines of two machines may share a sender and a moment.
    std::map<std::tuple<std::string, std::int64_t, double, std::string>, std::string> seen;
    std::vector<std::string> drop;
    const auto key_less = [](const std::string& x, const std::string& y) {
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    };
    for (auto it = merged.begin(); it != merged.end(); ++it) {
        if (!it->is_object() || !it->contains("timestamp")) continue;
        const auto print =
            std::make_tuple(js::get_string(*it, "sender_type"), js::get_int(*it, "sender_id", -1),
                            js::get_double(*it, "timestamp", -1), js::get_string(*it, "content"));
        auto [at, fresh] = seen.emplace(print, it.key());
        if (fresh) continue;
        std::string keep = at->second;
        std::string other = it.key();
        const bool keep_remote = remote.contains(keep);
        const bool other_remote = remote.contains(other);
        if ((other_remote && !keep_remote) ||
            (other_remote == keep_remote && key_less(other, keep)))
            std::swap(keep, other);
        json row = merge_row(keep, kNone, merged[other], merged[keep], false, conflicts);
        if (row.is_object() && row.contains("id")) row["id"] = merged[keep]["id"];
        merged[keep] = std::move(row);
        at->second = keep;
        drop.push_back(other);
    }
    for (const std::string& k : drop) merged.erase(k);
}

// A list of rows that carry their own ids (notes.json keeps its notes so): merged as rows by
// id like a table, not replaced as one value, so notes written on two machines both stay.
bool is_id_list(const json& v) {
    if (!v.is_array()) return false;
    for (const json& e : v)
        if (!e.is_object() || !e.contains("id") || !e["id"].is_number_integer()) return false;
    return true;
}

json keyed_by_id(const json& list) {
    json out = json::object();
    if (list.is_array())
        for (const json& e : list) out[std::to_string(e["id"].get<std::int64_t>())] = e;
    return out;
}

json merge_id_list(const std::string& key, const json& b, const json& l, const json& r,
                   const MergeRules& rules, std::vector<Conflict>& conflicts) {
    MergeRules rows = rules;
    rows.messages = false;
    Merged m =
        merge_tables(b.is_array() ? keyed_by_id(b) : json(), keyed_by_id(l), keyed_by_id(r), rows);
    for (Conflict& c : m.conflicts) {
        c.row = key + "/" + c.row;
        conflicts.push_back(std::move(c));
    }
    std::vector<json> list;
    for (auto it = m.value.begin(); it != m.value.end(); ++it) list.push_back(*it);
    // In the order they were written on either machine.
    std::stable_sort(list.begin(), list.end(), [](const json& x, const json& y) {
        const double tx = js::get_double(x, "timestamp", 0), ty = js::get_double(y, "timestamp", 0);
        if (tx != ty) return tx < ty;
        return js::get_int(x, "id", 0) < js::get_int(y, "id", 0);
    });
    return json(list);
}

}  // namespace

Merged merge_tables(const json& base, const json& local, const json& remote,
                    const MergeRules& rules) {
    Merged out;
    if (!local.is_object() || !remote.is_object()) {
        out.undecidable = true;
        return out;
    }
    const json& b = base.is_object() ? base : kNone;
    json merged = json::object();
    std::set<std::string> keys;
    for (const auto& side : {&b, &local, &remote})
        if (side->is_object())
            for (auto it = side->begin(); it != side->end(); ++it) keys.insert(it.key());

    std::vector<std::pair<std::string, json>> moved;  // local messages that need a new id
    for (const std::string& k : keys) {
        const json& bv = in_b_value(b, k);
        const bool in_b = b.is_object() && b.contains(k);
        const bool in_l = local.contains(k);
        const bool in_r = remote.contains(k);
        const json& lv = in_b_value(local, k);
        const json& rv = in_b_value(remote, k);
        if (in_l && in_r) {
            if (rules.messages && !in_b && lv != rv && !same_message(lv, rv)) {
                // Both machines wrote a message under this id before they first agreed.
                merged[k] = rv;
                moved.emplace_back(k, lv);
                continue;
            }
            if (!rules.messages && lv != rv && is_id_list(lv) && is_id_list(rv) &&
                (!in_b || is_id_list(bv)))
                merged[k] = merge_id_list(k, in_b ? bv : json(), lv, rv, rules, out.conflicts);
            else
                merged[k] = merge_row(k, bv, lv, rv, rules.local_newer, out.conflicts);
        } else if (in_l || in_r) {
            const json& present = in_l ? lv : rv;
            if (!in_b) {
                merged[k] = present;  // added on one side
            } else if (present == bv) {
                // deleted on the other side, unchanged here: gone
            } else {
                // deleted on one side, changed on the other: the change stays, noted
                merged[k] = present;
                out.conflicts.push_back({k, "", present, json(), in_l});
            }
        }
        // in neither: deleted on both
    }
    if (!moved.empty()) {
        std::int64_t last = std::max(max_int_key(merged), max_int_key(local));
        std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& c) {
            return js::get_double(a.second, "timestamp", 0) <
                   js::get_double(c.second, "timestamp", 0);
        });
        const std::int64_t mod = std::max<std::int64_t>(rules.id_modulus, 1);
        for (auto& [old_key, row] : moved) {
            std::int64_t n = last + 1;
            while (((n % mod) + mod) % mod != rules.id_slot % mod) ++n;
            last = n;
            const std::string key = std::to_string(n);
            if (row.is_object() && row.contains("id")) row["id"] = n;
            merged[key] = std::move(row);
            out.renumbered.emplace_back(old_key, key);
        }
    }
    if (rules.messages) drop_twins(merged, remote, out.conflicts);
    out.value = std::move(merged);
    return out;
}

}  // namespace ql::sync
