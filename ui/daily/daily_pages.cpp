/*
 * Registers three daily screens with the scene manager, each under the name by which it is opened;
 * each factory call constructs a new page with the given context and parent.
 */
#include "ui/daily/diary_detail.h"
#include "ui/daily/gacha.h"
#include "ui/daily/newspaper_page.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

void register_daily_pages(SceneManager& scenes) {
    scenes.register_page(
        "DiaryDetail", [](UiContext& ui, QWidget* parent) { return new DiaryDetail(ui, parent); });
    scenes.register_page("NewspaperPage", [](UiContext& ui, QWidget* parent) {
        return new NewspaperPage(ui, parent);
    });
    scenes.register_page("Gacha",
                         [](UiContext& ui, QWidget* parent) { return new Gacha(ui, parent); });
}

}  // namespace ql
