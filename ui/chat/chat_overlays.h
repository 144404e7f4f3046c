#pragma once

// Layers drawn inside a page, the way a phone shows them: a drop-down menu under the title bar
// and a modal confirmation over a dimmed page. Both cover the whole page while shown, so a
// press outside closes the menu and nothing below the confirmation can be reached; the back
// action closes either before it closes the page.

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "ui/widgets/overlays.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ql {

class ChatMenu final : public QWidget, public Dismissable {
    Q_OBJECT
public:
    explicit ChatMenu(QWidget* page);

    void clear();
    void add_item(const QString& id, const QString& text);
    void add_separator();
    // Opens with the card's top right corner at `anchor` (page coordinates).
    void popup(const QPoint& anchor);
    void close_menu();
    void dismiss() override { close_menu(); }
    [[nodiscard]] bool is_open() const { return isVisible(); }

    // (id, text) in order; a separator reads ("-", "").
    [[nodiscard]] std::vector<std::pair<QString, QString>> items() const;
    [[nodiscard]] QPushButton* item(const QString& id) const;

Q_SIGNALS:
    void triggered(const QString& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* card_;
    QVBoxLayout* list_;
    std::vector<QWidget*> entries_;
    QPoint anchor_;
};

class ConfirmDialog final : public CardDialog {
    Q_OBJECT
public:
    // Shows itself over `page`; on_confirm runs after it closed with the confirm button. The
    // back action and the cancel button close it without.
    ConfirmDialog(QWidget* page, const QString& text, const QString& confirm_text,
                  std::function<void()> on_confirm);
    [[nodiscard]] QPushButton* confirm_button() const { return button(1); }
    [[nodiscard]] QPushButton* cancel_button() const { return button(0); }
};

}  // namespace ql
