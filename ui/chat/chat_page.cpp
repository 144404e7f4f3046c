#include "ui/chat/chat_page.h"

#include "ui/pages.h"

namespace ql {

ChatPage::ChatPage(UiContext& ui, QWidget* parent) : TabPage(ui, "消息", parent) {}

void ChatPage::refresh_sessions() {}

void register_chat_pages(SceneManager&) {}

}  // namespace ql
