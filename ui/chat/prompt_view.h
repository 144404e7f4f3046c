#pragma once

// 本轮提示词: the last prompt the chat sent, exactly as sent, over the whole chat screen, so the
// user can see why a character knew something. Plain text only; nothing in it is markup.

#include <QWidget>

#include "ui/widgets/overlays.h"

class QPlainTextEdit;
class QPushButton;

namespace ql {

class PromptView final : public QWidget, public Dismissable {
    Q_OBJECT
public:
    // Shows itself over `page`; an empty prompt shows why there is none.
    PromptView(QWidget* page, const QString& prompt);
    [[nodiscard]] QPlainTextEdit* text() const { return text_; }
    [[nodiscard]] QPushButton* close_button() const { return close_; }
    void dismiss() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* text_;
    QPushButton* close_;
};

}  // namespace ql
