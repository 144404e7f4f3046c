#pragma once

// The send bar of the chat screen and of her home screen: a text field and a round send button.
// Enter or the button asks to send, Shift+Enter starts a new line; the field grows with its text
// up to five lines and scrolls beyond. The page decides what sending means and takes the text.

#include <QMargins>
#include <QString>
#include <QTextEdit>
#include <QWidget>
#include <functional>

class QPushButton;

namespace ql {

class Assets;

// The typing field: plain text only (pasted markup arrives as its characters).
class ChatInput final : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;

    explicit ChatInput(QWidget* parent = nullptr);

    [[nodiscard]] QString text() const { return toPlainText(); }
    // Hides QTextEdit::setText, which would read text that looks like markup as markup.
    void setText(const QString& text) { setPlainText(text); }
    // Lines the text takes at the current width.
    [[nodiscard]] int line_count() const;
    // The height of one line is never less than this.
    void set_min_height(int pixels);
    // Pasted or dropped data this function takes (a picture) is not inserted as text; it is
    // asked with take false whether it would.
    void set_mime_taker(std::function<bool(const QMimeData*, bool take)> taker) {
        mime_taker_ = std::move(taker);
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();
    void height_changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void fit();
    std::function<bool(const QMimeData*, bool)> mime_taker_;
    [[nodiscard]] int height_for(int content_height) const;
    int fitted_ = 0;
    int min_height_ = 0;
};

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

    [[nodiscard]] ChatInput* input() const { return input_; }
    [[nodiscard]] QPushButton* send_button() const { return send_; }

    // The typed text without surrounding white space, taken out of the field (which keeps the
    // focus); "" when there is nothing but white space, which then stays as typed.
    QString take_text();
    void set_placeholder(const QString& text);
    // A round button before the field (stickers, pictures), in the bar's order of adding.
    QPushButton* add_tool_button(const Assets& assets, const char* icon, const char* object_name,
                                 const QString& tip);
    // A control of the page's own (the microphone) at the start of the bar, by the last line.
    void add_leading_widget(QWidget* widget);

Q_SIGNALS:
    void send_requested();
    // The field grew or shrank by a line.
    void height_changed();

protected:
    // A change of scheme sets the app's sheet again: the tool glyphs take the new text colour.
    void changeEvent(QEvent* event) override;

private:
    ChatInput* input_ = nullptr;
    QPushButton* send_ = nullptr;
    int tools_ = 0;
    const Assets* tool_assets_ = nullptr;
};

}  // namespace ql
