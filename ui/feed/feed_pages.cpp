#include "ui/feed/dynamic_detail.h"
#include "ui/feed/dynamic_list.h"
#include "ui/feed/publish_dynamic.h"
#include "ui/feed/reminder_list.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

void register_feed_pages(SceneManager& scenes) {
    scenes.register_page("DynamicList", [](UiContext& ui, const json& data, QWidget* parent) {
        return new DynamicList(ui, data, parent);
    });
    scenes.register_page("PublishDynamic", [](UiContext& ui, const json& data, QWidget* parent) {
        return new PublishDynamic(ui, data, parent);
    });
    scenes.register_page("DynamicDetail", [](UiContext& ui, const json& data, QWidget* parent) {
        return new DynamicDetail(ui, data, parent);
    });
    scenes.register_page("ReminderList", [](UiContext& ui, const json& data, QWidget* parent) {
        return new ReminderList(ui, data, parent);
    });
}

}  // namespace ql
