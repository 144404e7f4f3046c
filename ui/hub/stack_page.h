#pragma once

#include <QWidget>

#include "ui/ui_context.h"

class QVBoxLayout;

namespace ql {

class TopBar;

// A page of the stack with a top bar whose back button closes it; the body lies below the bar.
class StackPage : public QWidget {
    Q_OBJECT
public:
    StackPage(UiContext& ui, const QString& title, QWidget* parent);
    TopBar* top_bar() const { return top_bar_; }

protected:
    QVBoxLayout* body() const { return body_; }
    // Pops this page; nothing when another page lies above it or it is already gone.
    void close_page();

    UiContext& ui_;

private:
    TopBar* top_bar_;
    QVBoxLayout* body_;
};

}  // namespace ql
