#include "ui/contacts/contact_page.h"

#include "ui/pages.h"

namespace ql {

ContactPage::ContactPage(UiContext& ui, QWidget* parent) : TabPage(ui, "通讯录", parent) {}

void register_contact_pages(SceneManager&) {}

}  // namespace ql
