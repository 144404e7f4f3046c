#pragma once

// The send bar of the chat screen and of her home screen: a text field and a round send button.
// Enter or the button asks to send; the page decides what sending means and takes the text.

#include <QMargins>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace ql {

class Assets;

class InputBar final : public QWidget {
    Q_OBJECT

public:
    // Object names and spacing let each page's style sheet dress the bar its own way.
    struct Look {
        const char* bar_name;
        const char* input_name;
        QMargins margins;
        int spacing;
        int input_min_height = 0;  // 0: the style's own
        int send_size = 0;         // 0: the style's own
    };

    InputBar(const Assets& assets, const QString& placeholder, const Look& look,
             QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* input() const { return input_; }
    [[nodiscard]] QPushButton* send_button() const { return send_; }

    // The typed text without surrounding white space, taken out of the field (which keeps the
    // focus); "" when there is nothing but white space, which then stays as typed.
    QString take_text();
    void set_placeholder(const QString& text);

Q_SIGNALS:
    void send_requested();

private:
    QLineEdit* input_ = nullptr;
    QPushButton* send_ = nullptr;
};

}  // namespace ql
