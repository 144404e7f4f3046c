#include "ui/editors/group_edit.h"
#include "ui/editors/operator_edit.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

void register_editor_pages(SceneManager& scenes) {
    scenes.register_page("OperatorEdit", [](UiContext& ui, const json& data, QWidget* parent) {
        return new OperatorEdit(ui, data, parent);
    });
    scenes.register_page("GroupEdit", [](UiContext& ui, const json& data, QWidget* parent) {
        return new GroupEdit(ui, data, parent);
    });
}

}  // namespace ql
