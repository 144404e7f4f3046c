/*
 * Registers how each feed screen is built, so the scene manager can create it on demand with the
 * UI context and a parent widget. Three screens are found by name and the post's detail page by
 * argument type.
 */
#include "ui/feed/dynamic_detail.h"
#include "ui/feed/dynamic_list.h"
#include "ui/feed/publish_dynamic.h"
#include "ui/feed/reminder_list.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

void register_feed_pages(SceneManager& scenes) {
    scenes.register_page(
        "DynamicList", [](UiContext& ui, QWidget* parent) { return new DynamicList(ui, parent); });
    scenes.register_page("PublishDynamic", [](UiContext& ui, QWidget* parent) {
        return new PublishDynamic(ui, parent);
    });
    // Keyed by DynamicArgs: whoever pushes that struct lands here, its post id included.
    scenes.register_page<DynamicArgs>([](UiContext& ui, const DynamicArgs& args, QWidget* parent) {
        return new DynamicDetail(ui, args, parent);
    });
    scenes.register_page("ReminderList", [](UiContext& ui, QWidget* parent) {
        return new ReminderList(ui, parent);
    });
}

}  // namespace ql
