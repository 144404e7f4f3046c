#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "core/json.h"
#include "ui/shell/scene_args.h"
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

// Pushes a page and calls on_closed (while context lives) once that page is gone: the page that
// pushed it is uncovered then and may show changes made above it.
void push_and_watch(UiContext& ui, QObject* context, const std::string& name, const json& data,
                    std::function<void()> on_closed);
// The same for a page without arguments, or for one of an argument struct (scene_args.h).
inline void push_and_watch(UiContext& ui, QObject* context, const std::string& name,
                           std::function<void()> on_closed) {
    push_and_watch(ui, context, name, json::object(), std::move(on_closed));
}
template <class Args>
requires requires { Args::kPage; }
void push_and_watch(UiContext& ui, QObject* context, const Args& args,
                    std::function<void()> on_closed) {
    push_and_watch(ui, context, std::string(Args::kPage), args.to_data(), std::move(on_closed));
}

}  // namespace ql
