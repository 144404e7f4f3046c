#pragma once

#include <QWidget>

#include "ui/ui_context.h"

namespace ql {

class TopBar;

// Base of the four tab pages: a top bar whose "backVelinHomePage" button leads back to the
// companion's home screen, and a hook for becoming visible again.
class TabPage : public QWidget {
    Q_OBJECT
public:
    TabPage(UiContext& ui, const QString& title, QWidget* parent);
    TopBar* top_bar() const { return top_bar_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Called whenever the page becomes visible (tab chosen, home screen left).
    virtual void on_visible() {}

    UiContext& ui_;
    TopBar* top_bar_;
};

}  // namespace ql
