#pragma once

// Screenshot scenarios: each renders one screen of the app to a PNG for review. A screen module
// adds its scenarios in its own file with QL_SCREENSHOT("name") { ... } using the harness.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ui_harness.h"

namespace ql::shots {

struct Scenario {
    std::string name;
    std::function<void(test::UiHarness&)> run;  // builds the screen; the tool then grabs it
};

std::vector<Scenario>& registry();

struct Register {
    Register(const char* name, void (*fn)(test::UiHarness&)) { registry().push_back({name, fn}); }
};

}  // namespace ql::shots

#define QL_SHOT_CAT2(a, b) a##b
#define QL_SHOT_CAT(a, b) QL_SHOT_CAT2(a, b)
#define QL_SCREENSHOT(name)                                              \
    static void QL_SHOT_CAT(ql_shot_, __LINE__)(::ql::test::UiHarness&); \
    static ::ql::shots::Register QL_SHOT_CAT(ql_shot_reg_, __LINE__)(    \
        name, QL_SHOT_CAT(ql_shot_, __LINE__));                          \
    static void QL_SHOT_CAT(ql_shot_, __LINE__)([[maybe_unused]] ::ql::test::UiHarness & h)
