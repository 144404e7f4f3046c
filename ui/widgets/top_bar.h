#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace ql {

class Assets;

// The bar at the top of a screen: an optional back button, the title, buttons on the right.
class TopBar : public QWidget {
    Q_OBJECT
public:
    TopBar(const Assets& assets, const QString& title, bool with_back, QWidget* parent = nullptr);

    void set_title(const QString& title);
    QPushButton* back_button() const { return back_; }
    QLabel* title_label() const { return title_; }
    // An icon button on the right (icon name of assets/icons), given an object name.
    QPushButton* add_icon_button(const char* icon, const char* object_name, const QString& tip);
    QPushButton* add_text_button(const QString& text, const char* object_name);
    // A button on the left, before the title (the tab pages' way back to the home screen).
    QPushButton* add_left_icon_button(const char* icon, const char* object_name,
                                      const QString& tip);

Q_SIGNALS:
    void back_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    const Assets& assets_;
    QHBoxLayout* layout_;
    QHBoxLayout* right_;
    QPushButton* back_ = nullptr;
    QLabel* title_;
};

}  // namespace ql
