#pragma once

// Layers drawn inside the window over a page: menus, dropdown lists, dialogs and cards. The
// back action (Escape) closes the top-most open layer before it closes any page, so a press
// meant for a menu never throws away what the user did on the page below.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ql {

// A layer that the back action closes. Implemented by widgets next to QWidget.
class Dismissable {
public:
    virtual ~Dismissable() = default;
    // Closes the layer as its cancel control would.
    virtual void dismiss() = 0;

protected:
    Dismissable() = default;
    Dismissable(const Dismissable&) = default;
    Dismissable& operator=(const Dismissable&) = default;
};

// The top-most open layer under root (the last one painted), or nullptr.
Dismissable* top_layer(QWidget* root);

// The one dimmed layer over a page: it covers the page (following its size), dims it and keeps
// every press and wheel turn from reaching what lies below. Cards, pickers and notices are
// built on it; place() lays out what it holds after the page changed size.
class DimmedLayer : public QWidget {
    Q_OBJECT
public:
    explicit DimmedLayer(QWidget* page);

protected:
    // Covers the page; a layer with a card of its own size also places the card.
    virtual void place();
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A card over a dimmed page with a message and one or two buttons, in the app's style. Nothing
// below the dimmed layer can be reached while it is shown. It closes itself when a button is
// pressed or the back action dismisses it, and then runs on_closed with the index of the
// button (-1 for the back action).
class CardDialog : public DimmedLayer, public Dismissable {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Danger };
    struct Button {
        QString text;
        const char* object_name;
        Role role;
    };

    CardDialog(QWidget* page, const char* object_name, const QString& text,
               const std::vector<Button>& buttons, int focused_button,
               std::function<void(int)> on_closed);

    [[nodiscard]] QLabel* message() const { return message_; }
    [[nodiscard]] QPushButton* button(int index) const;
    void dismiss() override { finish(-1); }

private:
    void finish(int index);
    QLabel* message_;
    std::vector<QPushButton*> buttons_;
    std::function<void(int)> on_closed_;
    QPointer<QWidget> before_;
    bool finished_ = false;
};

// A message with one "知道了" button (the results of long operations, errors the user can fix).
CardDialog* show_notice(QWidget* page, const char* object_name, const QString& text);

}  // namespace ql
