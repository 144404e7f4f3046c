#pragma once

// One of a card's greetings to choose from (at import, when starting a chat over): a round
// button and the greeting as plain, wrapped text; a press on the text chooses it too.

#include <QString>

class QButtonGroup;
class QWidget;

namespace ql {

QWidget* greeting_choice(QWidget* parent, QButtonGroup* group, int id, const QString& text);

}  // namespace ql
