#pragma once

// The disk states a power cut can leave after a recorded run (recorder.c), under the rules a
// POSIX file system promises and nothing more:
//   - a file's writes (and truncations) are durable once an fsync of that file follows them;
//     later ones land as a prefix in their order, the last landed one cut at any byte;
//   - a folder's entries (create, rename, link, unlink, mkdir) are durable once an fsync of that
//     folder follows them; later ones land as a prefix in their order;
//   - different files and folders land independently of each other (in any order);
//   - two things every file system keeps: a move between folders lands whole or not at all, and
//     a folder is removed only once it is empty (the removals inside it land first).
// The builder knows nothing of what the files hold; it only replays the recorded calls.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace crash {

// A moment the recorded program marked, after `at` of the recorded operations.
struct Mark {
    std::size_t at = 0;
    std::string text;
};

// How many of an object's not yet durable operations landed, the last one cut after `cut`
// bytes when set.
struct Choice {
    int object = 0;
    std::size_t landed = 0;
    std::optional<std::size_t> cut;
};

// A crash after the first `crash_point` operations, with a choice for every object that had
// operations not yet durable there (objects left out land everything).
struct State {
    std::size_t crash_point = 0;
    std::vector<Choice> choices;
};

// A state written out as a tree: relative path -> bytes (folders end with '/').
using Tree = std::map<std::string, std::string>;

class Trace {
public:
    // Reads a recorder log (and its .data file) from its "base" mark on; `base` is a copy of the
    // root as it was at that mark. Returns std::nullopt with `error` set on a log it cannot replay.
    static std::optional<Trace> load(const std::filesystem::path& log,
                                     const std::filesystem::path& base, std::string& error);

    [[nodiscard]] std::size_t op_count() const { return ops_.size(); }
    [[nodiscard]] const std::vector<Mark>& marks() const { return marks_; }
    // Relative paths the run created and later renamed away or removed: temporary names.
    [[nodiscard]] const std::set<std::string>& temporary_names() const { return temporaries_; }
    // Whether `rel` is a temporary name or lies in a temporary folder.
    [[nodiscard]] bool is_temporary(const std::string& rel) const;

    // The objects with operations not yet durable after `crash_point` operations, each with the
    // number of choices it has (landed counts, cut variants).
    struct Pending {
        int object = 0;
        std::size_t unsynced = 0;
        std::vector<std::size_t> write_sizes;  // per unsynced op: bytes of a write, 0 otherwise
    };
    [[nodiscard]] std::vector<Pending> pending(std::size_t crash_point) const;

    [[nodiscard]] Tree materialize(const State& s) const;
    // Equal for two states that land the same operations (and cuts), whatever their crash point.
    [[nodiscard]] std::string landed_key(const State& s) const;
    static void write_tree(const Tree& t, const std::filesystem::path& out);

    // What differs from "everything issued landed", one line per object, naming the operations
    // that were lost or cut, and the last operation issued.
    [[nodiscard]] std::string describe(const State& s) const;
    [[nodiscard]] std::string describe_op(std::size_t index) const;

private:
    enum class Kind { Write, Truncate, Set, Erase, Rename, Move, Sync, SyncAll };
    struct Op {
        Kind kind = Kind::Write;
        int object = 0;   // the inode written, the folder changed, or the object synced
        int object2 = 0;  // Move: the folder the entry moves to
        int target = 0;   // Set/Rename/Move: the inode the entry names
        std::string name, name2;
        std::uint64_t offset = 0, length = 0, blob = 0;
        std::size_t seq = 0;   // position among the object's own (non-sync) operations
        std::size_t seq2 = 0;  // Move: position among object2's
        std::string line;      // the recorded call, for traces
    };
    struct Object {
        bool dir = false;
        std::string base_bytes;
        std::map<std::string, int> base_entries;
        std::vector<std::size_t> ops;    // indices of its non-sync operations
        std::vector<std::size_t> syncs;  // indices of its syncs
        std::string path;                // where it was first seen, for traces
    };
    std::size_t durable_count(int object, std::size_t crash_point) const;

    std::vector<Op> ops_;
    std::vector<Object> objects_;
    std::vector<std::size_t> sync_all_;
    std::vector<Mark> marks_;
    std::set<std::string> temporaries_;
    std::string blob_;
    std::string root_;
};

// Every state when the space is no larger than `budget`; else every state of the crash points
// with the fewest states (up to half the budget) and states of the others drawn with `rng`.
struct Plan {
    std::vector<State> states;
    double space = 0;  // the number of states the rules allow (cut positions counted once)
    bool exhaustive = false;
};
Plan plan_states(const Trace& t, std::size_t budget, std::mt19937_64& rng);

// A hash of a tree, to explore each distinct state once.
std::uint64_t tree_hash(const Tree& t);

}  // namespace crash
