#pragma once

// The store's background writer: whole-table writes, a chat's whole file, journal appends and
// folds, handed over by the UI thread and performed by jobs on the runtime's worker.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "store/atomic_file.h"
#include "store/message_journal.h"

namespace ql {

// Jobs take the writes in the order given, under one lock: even a runtime that runs jobs side by
// side (or not at all) never lets an older write of a file land after a newer one.
struct BackgroundWrites {
    enum class Kind { Table, Messages, Append, Fold, FoldFromDisk };
    struct Write {
        std::string name;
        std::filesystem::path path;
        std::string bytes;
        unsigned mode = 0644;
        Kind kind = Kind::Table;
        std::uint64_t seq = 0;
    };
    struct Result {
        std::string name;
        std::string error;
        FileStamp stamp;
        std::uint64_t seq = 0;
    };
    std::mutex writing;  // held while writes are under way
    std::mutex mutex;    // guards the two lists
    std::deque<Write> waiting;
    std::vector<Result> finished;
    JournalWriter journals;  // under `writing`
    std::atomic<std::uint64_t> bytes_written{0};

    // Performs the waiting writes in order, each result into `finished`.
    void perform_all();
};

}  // namespace ql
