#pragma once

#include "ui/hub/stack_page.h"

namespace ql {

// The crew roster: packaged text, a confirm button; every way out pops the page.
class ContactsList : public StackPage {
    Q_OBJECT
public:
    ContactsList(UiContext& ui, QWidget* parent);
};

// The thank-you note: packaged text and a confirm button.
class ContactsThanks : public StackPage {
    Q_OBJECT
public:
    ContactsThanks(UiContext& ui, QWidget* parent);
};

}  // namespace ql
