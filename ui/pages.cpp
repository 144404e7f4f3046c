/*
 * Runs the registration function of each screen module on one scene manager, so that a single call
 * makes their pages available by name.
 */
#include "ui/pages.h"

namespace ql {

// A new module needs its own call here.
void register_all_pages(SceneManager& scenes) {
    register_chat_pages(scenes);
    register_contact_pages(scenes);
    register_daily_pages(scenes);
    register_editor_pages(scenes);
    register_feed_pages(scenes);
    register_hub_pages(scenes);
    register_memory_pages(scenes);
    register_settings_pages(scenes);
    register_velin_pages(scenes);
    register_search_pages(scenes);
    register_appearance_pages(scenes);
}

}  // namespace ql
