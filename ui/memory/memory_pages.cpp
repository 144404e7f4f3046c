/*
 * Registers the impressions page under the name by which the scene manager creates it.
 */
#include "ui/memory/impressions_page.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

void register_memory_pages(SceneManager& scenes) {
    scenes.register_page("ImpressionsPage", [](UiContext& ui, QWidget* parent) {
        return new ImpressionsPage(ui, parent);
    });
}

}  // namespace ql
