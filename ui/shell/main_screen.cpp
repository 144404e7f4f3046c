#include "ui/shell/main_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/chat/chat_page.h"
#include "ui/contacts/contact_page.h"
#include "ui/hub/feature_page.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/theme/palette.h"
#include "ui/velin/velin_home_page.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

constexpr const char* kTabIcons[4] = {"tab_chat", "tab_contacts", "tab_features", "tab_settings"};

}  // namespace

MainScreen::MainScreen(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("mainScreen");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tabs_area_ = new QWidget(this);
    auto* tabs_layout = new QVBoxLayout(tabs_area_);
    tabs_layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(tabs_area_);
    chat_page_ = new ChatPage(ui_, stack_);
    stack_->addWidget(chat_page_);
    pages_[0] = chat_page_;
    // The other tabs are made when first shown: the contacts tab alone has one row per chat,
    // which made start-up grow with the data.
    for (int i = 1; i < 4; ++i) stack_->addWidget(new QWidget(stack_));
    tabs_layout->addWidget(stack_);
    layout->addWidget(tabs_area_, 1);

    bottom_nav_ = new QWidget(this);
    bottom_nav_->setObjectName("bottomNav");
    bottom_nav_->setAttribute(Qt::WA_StyledBackground, true);
    bottom_nav_->setFixedHeight(60);
    auto* nav = new QHBoxLayout(bottom_nav_);
    nav->setContentsMargins(6, 2, 6, 4);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(bottom_nav_);
        b->setObjectName(QString("tabButton%1").arg(i));
        b->setProperty("navButton", true);
        b->setText(kTabNames[i]);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(26, 26));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::NoFocus);
        buttons_[static_cast<std::size_t>(i)] = b;
        nav->addWidget(b);
    }
    layout->addWidget(bottom_nav_);

    // 1. Registration.
    ui_.scenes.set_main_scene(this);
    ui_.scenes.set_bottom_nav(bottom_nav_);
    ui_.scenes.set_tab_pages(tabs_area_);
    // 2. Tab buttons.
    for (int i = 0; i < 4; ++i) {
        connect(buttons_[static_cast<std::size_t>(i)], &QToolButton::clicked, this,
                [this, i] { switch_tab(i); });
    }
    // 3.
    switch_tab(0);
    // 4. Every received message of any chat rebuilds the chat list.
    connections_ += ui_.app.chat().message_received.connect(
        [this](const std::string&, const Message&) { chat_page_->refresh_sessions(); });
    // 5. The companion's home screen, created once, lies above the tabs.
    home_ = new VelinHomePage(ui_, this);
    home_->hide();
    ui_.scenes.set_velin_home(home_);
    // 6. Every tab page's way back to her (the later tabs get theirs when they are made).
    connect_back_button(chat_page_);
    // 7. The app comes up on the home screen.
    ui_.scenes.show_velin_home();
}

void MainScreen::connect_back_button(QWidget* page) {
    if (auto* back = page->findChild<QPushButton*>("backVelinHomePage")) {
        connect(back, &QPushButton::clicked, this, [this] { ui_.scenes.show_velin_home(); });
    }
}

QWidget* MainScreen::tab_page(int index) {
    if (index < 0 || index >= stack_->count()) return nullptr;
    auto& page = pages_[static_cast<std::size_t>(index)];
    if (page) return page;
    switch (index) {
        case 1:
            page = new ContactPage(ui_, stack_);
            break;
        case 2:
            page = new FeaturePage(ui_, stack_);
            break;
        default:
            page = new SettingPage(ui_, stack_);
            break;
    }
    QWidget* placeholder = stack_->widget(index);
    const bool current = stack_->currentIndex() == index;
    stack_->insertWidget(index, page);
    stack_->removeWidget(placeholder);
    placeholder->deleteLater();
    if (current) stack_->setCurrentIndex(index);
    connect_back_button(page);
    return page;
}

void MainScreen::switch_tab(int index) {
    if (index < 0 || index >= stack_->count()) return;
    tab_page(index);
    if (ui_.scenes.stack_size() > 0) ui_.scenes.clear_all_scenes();
    current_ = index;
    stack_->setCurrentIndex(index);
    tabs_area_->show();
    bottom_nav_->show();
    update_button_styles(index);
}

void MainScreen::update_button_styles(int selected) {
    // Room for the labels at any text size (60 px at 100 %).
    bottom_nav_->setFixedHeight(48 + text_px(12));
    for (int i = 0; i < 4; ++i) {
        auto* b = buttons_[static_cast<std::size_t>(i)];
        // Labels readable on the bar (4.5:1): the open tab in the accent, the others grey.
        const QColor c =
            theme::color(i == selected ? theme::Role::AccentText : theme::Role::TextMuted);
        const auto glyph =
            asset_pixmap(ui_.app.assets(), std::string("assets/icons/") + kTabIcons[i] + ".png");
        b->setIcon(QIcon(tinted_pixmap(glyph, c)));
        b->setStyleSheet(
            QString("color: %1;%2").arg(c.name(), i == selected ? " font-weight: 600;" : ""));
        b->setProperty("navColor", c.name());
    }
}

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (home_) home_->setGeometry(rect());
}

}  // namespace ql
