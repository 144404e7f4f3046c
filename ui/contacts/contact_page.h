#pragma once

#include "ui/tab_page.h"

namespace ql {

// Tab 1: the operators and group chats.
class ContactPage : public TabPage {
    Q_OBJECT
public:
    ContactPage(UiContext& ui, QWidget* parent);
};

}  // namespace ql
