/*
 * Registers one factory per page name; a page is constructed only when its factory runs, with the
 * context and parent passed at that moment, and goes back as a plain new object.
 */
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/velin/notes_list_page.h"
#include "ui/velin/schedule_page.h"
#include "ui/velin/velin_call_page.h"

namespace ql {

void register_velin_pages(SceneManager& scenes) {
    scenes.register_page("SchedulePage", [](UiContext& ui, QWidget* parent) {
        return new SchedulePage(ui, parent);
    });
    scenes.register_page("VelinCallPage", [](UiContext& ui, QWidget* parent) {
        return new VelinCallPage(ui, parent);
    });
    scenes.register_page("NotesListPage", [](UiContext& ui, QWidget* parent) {
        return new NotesListPage(ui, parent);
    });
}

}  // namespace ql
