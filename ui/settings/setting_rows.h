#pragma once

// The rows of the settings pages, shared by their cards.

#include <QString>
#include <initializer_list>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ql {

class Assets;
class ToggleSwitch;

namespace setting_rows {

// A white card with a heading, holding rows.
QVBoxLayout* add_card(QVBoxLayout* page, QWidget* parent, const QString& title,
                      QWidget** card_out = nullptr);
// A labelled field: the label above, the field with its buttons below.
QWidget* field_row(const QString& label, QWidget* field, QWidget* parent,
                   std::initializer_list<QWidget*> buttons = {});
// A switch with its label and a hint below the label.
QWidget* switch_row(const QString& label, const QString& hint, ToggleSwitch* toggle,
                    QWidget* parent);
QLineEdit* line_edit(QWidget* parent, const QString& name, const QString& placeholder);
// Paste: the clipboard's text replaces the field's, unless the clipboard holds none.
QPushButton* paste_button(const Assets& assets, QLineEdit* target, QWidget* parent);
// A key field: masked, with an eye at its end that shows the key while the user checks it.
QLineEdit* secret_field(const Assets& assets, QWidget* parent, const QString& name,
                        const QString& placeholder);

// 测试连接 and the line under it where the outcome is said.
struct TestRow {
    QWidget* row = nullptr;
    QPushButton* button = nullptr;
    QLabel* result = nullptr;
};
TestRow test_row(QWidget* parent, const QString& prefix);
// The button waits while a test runs.
void test_started(const TestRow& row);
// The outcome in plain words (an error drawn as one).
void test_finished(const TestRow& row, const QString& text, bool error);

// A button drawn as a link (重试, 创建文件夹).
QPushButton* text_button(const QString& text, const char* name, QWidget* parent);
// A failure said in plain words with 重试 at its end; hidden until there is one.
struct FailureLine {
    QWidget* box = nullptr;
    QLabel* text = nullptr;
    QPushButton* retry = nullptr;
};
FailureLine failure_line(QWidget* parent, const char* retry_name);

}  // namespace setting_rows
}  // namespace ql
