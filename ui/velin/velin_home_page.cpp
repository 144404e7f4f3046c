#include "ui/velin/velin_home_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"

namespace ql {

VelinHomePage::VelinHomePage(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("velinHome");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    auto* chat = new QPushButton("去聊天", this);
    chat->setObjectName("chatButton");
    layout->addStretch(1);
    layout->addWidget(chat);
    connect(chat, &QPushButton::clicked, this, [this] {
        ui_.scenes.show_main_home();
        hide();
    });
}

void register_velin_pages(SceneManager&) {}

}  // namespace ql
