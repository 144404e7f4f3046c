/*
 * Lays out a column without margins, the top bar at its head and room below for a derived page's
 * content, and turns each show event into a call of on_visible() after QWidget has handled it.
 */
#include "ui/tab_page.h"

#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/widgets/top_bar.h"

namespace ql {

TabPage::TabPage(UiContext& ui, const QString& title, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("tabPage");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    top_bar_ = new TopBar(ui.app.assets(), title, false, this);
    top_bar_->add_left_icon_button("home", "backVelinHomePage", "回到薇琳身边");
    layout->addWidget(top_bar_);
}

void TabPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    on_visible();
}

}  // namespace ql
