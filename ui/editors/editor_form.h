#pragma once

// The pieces the editor pages are built of, in the look of the settings pages: a scrolling
// column of white cards, each with a heading (and room for a button beside it), labelled rows
// and switches; pasting into a text box; keeping the content above an on-screen keyboard.

#include <QString>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ql {

class Assets;
class ToggleSwitch;

class FormCard final : public QWidget {
    Q_OBJECT
public:
    // An empty title gives a card without a heading.
    FormCard(const QString& title, QWidget* parent);

    [[nodiscard]] QVBoxLayout* rows() const { return rows_; }
    // The heading's line, right of the title: buttons acting on the whole card go here.
    [[nodiscard]] QHBoxLayout* heading() const { return heading_; }
    [[nodiscard]] QLabel* title_label() const { return title_; }

    // A row of a label (with a hint under it) and a switch at its end.
    void add_switch(const QString& label, const QString& hint, ToggleSwitch* toggle);
    // A hint in the card's small grey print.
    QLabel* add_hint(const QString& text);

private:
    QVBoxLayout* rows_;
    QHBoxLayout* heading_ = nullptr;
    QLabel* title_ = nullptr;
};

// The scrolling column under a page's top bar; cards are added to column().
class FormColumn final : public QWidget {
    Q_OBJECT
public:
    explicit FormColumn(QWidget* parent);
    [[nodiscard]] QVBoxLayout* column() const { return column_; }
    [[nodiscard]] QScrollArea* scroll_area() const { return scroll_; }
    FormCard* add_card(const QString& title);
    // Ends the column: what follows the last card is empty space.
    void finish();

private:
    QScrollArea* scroll_;
    QVBoxLayout* column_;
};

// A small "粘贴" button: the clipboard's text (plain text only) replaces the box's, unless the
// clipboard holds no text.
QPushButton* paste_button(const Assets& assets, QPlainTextEdit* target, QWidget* parent,
                          const char* object_name);

// While an on-screen keyboard is up, `layout`'s lower edge is raised by the keyboard's share of
// the screen, so the field being typed in stays visible; it drops back when the keyboard goes.
void keep_above_keyboard(QWidget* page, QBoxLayout* layout);

}  // namespace ql
