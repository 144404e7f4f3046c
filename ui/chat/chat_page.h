#pragma once

#include "ui/tab_page.h"

namespace ql {

// Tab 0: the chat list.
class ChatPage : public TabPage {
    Q_OBJECT
public:
    ChatPage(UiContext& ui, QWidget* parent);
    void refresh_sessions();
};

}  // namespace ql
