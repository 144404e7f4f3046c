#pragma once

// Records back as the rows they write, for tests that compare with stored JSON.

#include <optional>
#include <vector>

#include "core/json.h"

namespace ql::test {

template <class R>
json as_json(const std::optional<R>& record) {
    return record ? record->to_json() : json::object();
}

template <class R>
json as_json(const std::vector<R>& records) {
    json out = json::array();
    for (const R& r : records) out.push_back(r.to_json());
    return out;
}

}  // namespace ql::test
