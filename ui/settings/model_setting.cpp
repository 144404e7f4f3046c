#include "ui/pages.h"

namespace ql {

void register_settings_pages(SceneManager&) {}

}  // namespace ql
