#pragma once

class QWidget;

namespace ql {

struct UiContext;

// A start without a chat model that can answer (no key, no local server chosen) shows a card
// that says what to do first and leads to the provider set-up. Shown once per start.
void welcome_new_user(UiContext& ui, QWidget* window);

}  // namespace ql
