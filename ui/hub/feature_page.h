#pragma once

#include "ui/tab_page.h"

namespace ql {

// Tab 2: the daily features.
class FeaturePage : public TabPage {
    Q_OBJECT
public:
    FeaturePage(UiContext& ui, QWidget* parent);
};

// Tab 3: who the user is and the settings pages.
class SettingPage : public TabPage {
    Q_OBJECT
public:
    SettingPage(UiContext& ui, QWidget* parent);
};

}  // namespace ql
