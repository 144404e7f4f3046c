/*
 * Builds the frame that stacked pages share, a top bar over a body that subclasses fill, and lets
 * an opener learn when a page it pushed is gone.
 */
#include "ui/hub/stack_page.h"

#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/top_bar.h"

namespace ql {

StackPage::StackPage(UiContext& ui, const QString& title, QWidget* parent)
    : QWidget(parent), ui_(ui) {
    setObjectName("page");
    // A QWidget subclass doesn't paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    top_bar_ = new TopBar(ui.app.assets(), title, true, this);
    layout->addWidget(top_bar_);
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    layout->addLayout(body_, 1);
    connect(top_bar_, &TopBar::back_clicked, this, &StackPage::close_page);
}

void StackPage::close_page() {
    // A second press before the deferred delete must not pop the page below.
    if (ui_.scenes.current_page() == this) ui_.scenes.pop_scene();
}

void push_and_watch(UiContext& ui, QObject* context, const std::string& name, const json& data,
                    std::function<void()> on_closed) {
    // Taken before the push: after a failed one current_page would be an older page, and on_closed
    // would wait for the wrong one.
    const std::size_t before = ui.scenes.stack_size();
    ui.scenes.push_scene(name, data);
    if (ui.scenes.stack_size() <= before) return;  // unknown page: nothing was pushed
    if (QWidget* page = ui.scenes.current_page()) {
        // Sent from the page's QObject destructor, so on_closed must not use the page any more.
        QObject::connect(page, &QObject::destroyed, context, std::move(on_closed));
    }
}

}  // namespace ql
