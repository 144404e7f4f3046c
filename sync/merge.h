#pragma once

// Three-way merges of the data directory's JSON files: the version both machines last agreed
// on (the base), this machine's and the other's. Pure functions on JSON, run off the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace ql::sync {

// A change that lost to a newer one on the other machine, kept for the user to see.
struct Conflict {
    std::string row;    // row key ("" for a file that could not be merged at all)
    std::string field;  // "" for the whole row
    json kept;          // the value in the merged file (null: the row is gone)
    json lost;          // the other value (null: the other side had deleted the row)
    bool kept_local = false;
};

struct Merged {
    json value;
    std::vector<Conflict> conflicts;
    bool undecidable = false;  // no object on one side: keep both files, pick neither
    // Message rows of this machine moved to a new id because the other side already held a
    // different message under theirs (only before the two machines first agreed): old -> new.
    std::vector<std::pair<std::string, std::string>> renumbered;
};

struct MergeRules {
    bool messages = false;         // rows are a chat's messages, keyed by id
    bool local_newer = false;      // on a field both changed, this machine's change wins
    std::int64_t id_modulus = 16;  // message ids this machine takes when renumbering
    std::int64_t id_slot = 0;
};

// base null: no common version (the first sync of a path that exists on both sides).
[[nodiscard]] Merged merge_tables(const json& base, const json& local, const json& remote,
                                  const MergeRules& rules);

}  // namespace ql::sync
