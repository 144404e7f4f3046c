/*
 * Tells the scene manager how to build the editor pages: each args type is tied to a factory that
 * returns a new page under the given parent.
 */
#include "ui/editors/group_edit.h"
#include "ui/editors/operator_edit.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

void register_editor_pages(SceneManager& scenes) {
    scenes.register_page<OperatorEditArgs>(
        [](UiContext& ui, const OperatorEditArgs& args, QWidget* parent) {
            return new OperatorEdit(ui, args, parent);
        });
    scenes.register_page<GroupEditArgs>(
        [](UiContext& ui, const GroupEditArgs& args, QWidget* parent) {
            return new GroupEdit(ui, args, parent);
        });
}

}  // namespace ql
