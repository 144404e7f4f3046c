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
        // A chat id without a mode edits too.
        const std::string mode = js::get_string(data, "mode", "");
        GroupEditArgs args;
        args.chat_id = js::get_string(data, "chat_id", "");
        args.create = !(mode == "edit" || (mode.empty() && js::find(data, "chat_id")));
        return new GroupEdit(ui, args, parent);
    });
}

}  // namespace ql
