#include "ui/hub/feature_page.h"

#include "ui/pages.h"

namespace ql {

FeaturePage::FeaturePage(UiContext& ui, QWidget* parent) : TabPage(ui, "功能", parent) {}
SettingPage::SettingPage(UiContext& ui, QWidget* parent) : TabPage(ui, "设置", parent) {}

void register_hub_pages(SceneManager&) {}

}  // namespace ql
