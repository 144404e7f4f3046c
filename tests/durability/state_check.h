#pragma once

// Starts the app on crash states and checks what must survive a power cut: it starts, every
// table parses or is kept aside as the corrupt-file rule keeps it, no message it had announced as
// stored is lost, and no temporary file of the run is left once it has started.

#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/crash_states/crash_states.h"

namespace ql::durability {

struct Failure {
    crash::State state;
    std::string what;   // one problem per line
    std::string trace;  // the minimal trace (filled for the first failure of each kind)
};

struct Report {
    std::size_t planned = 0;
    std::size_t explored = 0;     // distinct states started on
    std::size_t same_landed = 0;  // drawn again: the same operations landed
    std::size_t same_tree = 0;    // other operations landed, the same files
    std::size_t crash_points = 0;
    double space = 0;
    bool exhaustive = false;
    std::size_t torn_tables = 0;  // states in which a table did not parse before the start
    std::map<std::string, std::size_t> torn_files;  // which tables, in how many states
    std::vector<Failure> failures;
    double seconds = 0;
};

struct Options {
    std::size_t states = 300;
    unsigned long long seed = 1;
    int jobs = 2;
    std::filesystem::path work;  // where states are written (one folder per running check)
    std::filesystem::path assets;
    std::filesystem::path keep;  // where the minimal state of each failure is kept, if set
};

// Plans, builds and checks the states of a recorded run.
Report explore(const crash::Trace& trace, const Options& options);

// The check of one state, written out under `root`, in a child process; "" when it holds.
std::string check_in_child(const crash::Trace& trace, std::size_t crash_point,
                           const std::filesystem::path& root, const std::filesystem::path& assets);

}  // namespace ql::durability
