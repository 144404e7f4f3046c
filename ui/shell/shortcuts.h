#pragma once

// The keys of the window, as the 快捷键 page lists them.

#include <QString>
#include <vector>

namespace ql {

struct ShortcutInfo {
    QString keys;
    QString action;
};

std::vector<ShortcutInfo> window_shortcuts();

}  // namespace ql
