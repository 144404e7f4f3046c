/*
 * Builds one selectable greeting row: a radio button without a caption beside a wrapped label that
 * forwards left presses to it. The caller supplies the button group and id, and reads the choice
 * from that group.
 */
#include "ui/contacts/greeting_choice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>

namespace ql {

namespace {

class ChoiceText final : public QLabel {
public:
    ChoiceText(const QString& text, QRadioButton* button, QWidget* parent)
        : QLabel(parent), button_(button) {
        setObjectName("greetingText");
        // Greeting text that looks like markup is shown literally instead of being rendered.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) button_->click();
        QLabel::mousePressEvent(event);
    }

private:
    QRadioButton* button_;
};

}  // namespace

QWidget* greeting_choice(QWidget* parent, QButtonGroup* group, int id, const QString& text) {
    auto* row = new QWidget(parent);
    row->setObjectName("greetingChoice");
    row->setAttribute(Qt::WA_StyledBackground, true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(8);
    auto* button = new QRadioButton(row);
    button->setAccessibleName(text);
    line->addWidget(button, 0, Qt::AlignTop);
    line->addWidget(new ChoiceText(text, button, row), 1);
    // Each row is the parent of its own button, so Qt's exclusivity among siblings cannot span
    // rows; sharing the group does that.
    group->addButton(button, id);
    return row;
}

}  // namespace ql
