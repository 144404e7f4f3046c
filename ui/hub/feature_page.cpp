/*
 * Builds two hub tabs, the feature cards and the settings list, from one kind of button, HubEntry,
 * which can be a card, a row or a row with a switch. Pressing an entry opens a page by its name,
 * except for the switch, which writes a setting directly. The feature tab keeps the unread count
 * on its feed card in step with reminders_updated. The settings tab rereads the profile and the
 * key notice when it becomes visible, and also refreshes the notice when a related setting
 * changes. The profile card needs extra care, as its height has to follow its wrapped text.
 */
#include "ui/hub/feature_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "ui/hub/stack_page.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// Gives the page a scroll area that moves vertically only, and hands its inner widget back through
// content. The caller still has to put the scroll area into the page's layout and a layout into
// the content.
QScrollArea* page_scroll(QWidget* page, QWidget** content) {
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    *content = new QWidget();
    // The scroll area takes ownership of the content, which is why that was created without a
    // parent.
    scroll->setWidget(*content);
    return scroll;
}

// The labels and icons lie on top of a button; without this they would be the target of the mouse
// instead of the button beneath.
QLabel* transparent(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A white panel holding list entries with thin separators.
QWidget* entry_group(QWidget* parent, QVBoxLayout** rows) {
    auto* group = new QWidget(parent);
    group->setObjectName("hubGroup");
    // Makes Qt draw the style sheet's background on this plain container.
    group->setAttribute(Qt::WA_StyledBackground, true);
    *rows = new QVBoxLayout(group);
    (*rows)->setContentsMargins(0, 4, 0, 4);
    (*rows)->setSpacing(0);
    return group;
}

}  // namespace

// ------------------------------------------------------------------ entries

HubEntry::HubEntry(const Assets& assets, Style style, const char* icon, const QString& title,
                   const QString& subtitle, QWidget* parent)
    : QPushButton(parent) {
    // A switch entry is marked "row" as well, so style rules keyed on this property treat both
    // alike. The property is set before the entry is first shown, when the style sheet is applied.
    setProperty("hubEntry", style == Style::Card ? "card" : "row");
    if (style == Style::Switch) setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    const QPixmap glyph = asset_pixmap(assets, std::string("assets/icons/") + icon + ".png");
    auto* tile = transparent(new QLabel(this));
    tile->setObjectName("hubIconTile");
    tile->setAlignment(Qt::AlignCenter);
    auto* name = transparent(plain_label(title, this, "hubEntryTitle"));
    if (style == Style::Card) {
        // A push button takes its size hint from its own text, which is empty here, and not from
        // the layout inside it. With the fixed vertical policy this minimum is therefore what
        // gives the card its height.
        setMinimumHeight(132);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setFixedSize(44, 44);
        // The glyph is recoloured first and scaled afterwards, keeping its proportions within 26
        // by 26.
        tile->setPixmap(tinted_pixmap(glyph, Qt::white)
                            .scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 14);
        layout->setSpacing(6);
        layout->addWidget(tile, 0, Qt::AlignLeft);
        layout->addStretch(1);
        layout->addWidget(name);
        auto* sub = transparent(plain_label(subtitle, this, "hubEntrySubtitle"));
        sub->setWordWrap(true);
        layout->addWidget(sub);
        // Left out of the layout on purpose: place_badge() lays it over the top right corner, so
        // it takes no room from the title and subtitle.
        badge_ = transparent(plain_label("", this, "unreadBadge"));
        badge_->setAlignment(Qt::AlignCenter);
        badge_->hide();
    } else {
        setMinimumHeight(54);
        // Replaces the object name given above, so the icon of a row can be styled apart from the
        // tile of a card.
        tile->setObjectName("hubRowIcon");
        tile->setFixedSize(32, 32);
        tile->setPixmap(tinted_pixmap(glyph, theme::color(theme::Role::Accent))
                            .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 6, 12, 6);
        layout->setSpacing(12);
        layout->addWidget(tile);
        layout->addWidget(name, 1);
        if (!subtitle.isEmpty())
            layout->addWidget(transparent(plain_label(subtitle, this, "hubEntryHint")));
        if (style == Style::Switch) {
            toggle_ = new ToggleSwitch(this);
            toggle_->setAccessibleName(title);
            layout->addWidget(toggle_);
            // A click on the row outside the switch is passed on to it, so the whole row works as
            // one control. The return below skips the chevron, since this entry opens no page.
            connect(this, &QPushButton::clicked, toggle_, &ToggleSwitch::toggle);
            return;
        }
        auto* chevron = transparent(new QLabel(this));
        chevron->setPixmap(themed_icon(assets, "chevron_right").pixmap(QSize(16, 16)));
        layout->addWidget(chevron);
    }
}

void HubEntry::set_badge(std::size_t count) {
    // Rows and switches are built without a badge; for them the call does nothing.
    if (!badge_) return;
    if (count == 0) {
        badge_->clear();
        badge_->hide();
        // The accessible description goes together with the badge, so a screen reader does not go
        // on announcing an old count.
        setAccessibleDescription({});
        return;
    }
    badge_->setText(QString::number(count));
    setAccessibleDescription(QString("%1 条未读").arg(count));
    // Has to follow setText, because the badge's width is taken from its new text.
    place_badge();
    badge_->show();
    badge_->raise();
}

void HubEntry::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // The badge hangs on the right edge and no layout moves it, so it is placed again at each new
    // size.
    place_badge();
}

void HubEntry::place_badge() {
    if (!badge_) return;
    // At least 20 wide, so a single digit gets a 20 by 20 square. On a card 300 wide, a hint of 14
    // gives width 20 at x 268; a hint of 27 gives width 27 at x 261. The right gap is 12 both
    // times.
    const int w = std::max(badge_->sizeHint().width(), 20);
    badge_->setGeometry(width() - w - 12, 12, w, 20);
}

// ------------------------------------------------------------------ features

FeaturePage::FeaturePage(UiContext& ui, QWidget* parent) : TabPage(ui, "功能", parent) {
    setProperty("hubPage", "features");
    QWidget* content = nullptr;
    auto* scroll = page_scroll(this, &content);
    // The cast is unchecked: it relies on TabPage having installed a vertical box layout before
    // this body runs.
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll, 1);
    // From here on the name layout means the content's column and hides the layout() method used
    // above.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* banner = new QWidget(content);
    banner->setObjectName("hubBanner");
    banner->setAttribute(Qt::WA_StyledBackground, true);
    auto* banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(18, 16, 18, 16);
    banner_layout->setSpacing(4);
    banner_layout->addWidget(plain_label("今日航行", banner, "hubBannerTitle"));
    banner_layout->addWidget(plain_label(
        "船上的新鲜事都在这里：日报、日记、动态，还有大家对你的印象。", banner, "hubBannerText"));
    // Index 1 is the longer text, the second label added. Another widget put in front of it would
    // shift the index, and the cast would then hit the wrong one.
    static_cast<QLabel*>(banner_layout->itemAt(1)->widget())->setWordWrap(true);
    layout->addWidget(banner);

    struct Card {
        const char* icon;
        const char* name;
        const char* title;
        const char* subtitle;
        const char* page;
        const char* tone;
    };
    // The order of the entries is their order on screen. The icon doubles as a key: the loop below
    // finds the feed card by "feed", so that string has to change in both places.
    static constexpr Card kCards[] = {
        {"newspaper", "newspaperButton", "青鸾日报", "今日要闻与航线天气", "NewspaperPage", "teal"},
        {"diary", "diaryButton", "薇琳日记", "她今天写下了什么", "DiaryDetail", "amber"},
        {"feed", "feedButton", "船员动态", "大家的近况与提醒", "DynamicList", "navy"},
        {"impressions", "impressionsButton", "印象档案", "船员们眼中的你", "ImpressionsPage",
         "rose"},
    };
    auto* grid = new QGridLayout();
    grid->setSpacing(12);
    int i = 0;
    for (const auto& c : kCards) {
        auto* card = new HubEntry(ui.app.assets(), HubEntry::Style::Card, c.icon, c.title,
                                  c.subtitle, content);
        card->setObjectName(c.name);
        card->setProperty("tone", c.tone);
        // The page name is copied into the closure, which outlives the loop.
        connect(card, &QPushButton::clicked, this,
                [this, page = std::string(c.page)] { ui_.scenes.push_scene(page); });
        // Two columns, filled row by row: entry 2 lands in row 1, column 0, and entry 3 beside it.
        grid->addWidget(card, i / 2, i % 2);
        // Compared as string views, because comparing the two char pointers would test addresses
        // and not the text.
        if (std::string_view(c.icon) == "feed") feed_ = card;
        ++i;
    }
    layout->addLayout(grid);
    layout->addStretch(1);

    connections_ += ui.app.dynamics().reminders_updated.connect([this] { update_badge(); });
    // The signal reports later changes; this call shows the count that already exists. Both need
    // feed_, so they come after the loop that sets it.
    update_badge();
}

QLabel* FeaturePage::reminder_badge() const { return feed_->badge(); }

// Asks the service for the full count each time instead of adding up changes, so a repeated signal
// does no harm.
void FeaturePage::update_badge() { feed_->set_badge(ui_.app.dynamics().unread_reminder_count()); }

// ------------------------------------------------------------------ settings

SettingPage::SettingPage(UiContext& ui, QWidget* parent) : TabPage(ui, "设置", parent) {
    setProperty("hubPage", "settings");
    QWidget* content = nullptr;
    auto* scroll = page_scroll(this, &content);
    scroll->setAccessibleName("设置");
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    // Who the user is; pressing the card edits it.
    auto* card = new QPushButton(content);
    card->setObjectName("profileCard");
    card->setFocusPolicy(Qt::NoFocus);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(100);
    card->setAccessibleName("身份设置");
    // Set before the filter is installed, because eventFilter() recognises the card by this
    // pointer.
    profile_card_ = card;
    card->installEventFilter(this);  // its height follows the wrapped bio (large text)
    auto* card_layout = new QHBoxLayout(card);
    card_layout->setContentsMargins(16, 16, 14, 16);
    card_layout->setSpacing(14);
    avatar_ = new AvatarView(64, card);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    card_layout->addWidget(avatar_);
    auto* text = new QVBoxLayout();
    text->setSpacing(6);
    profile_line_ = transparent(plain_label("", card, "profileLine"));
    bio_ = transparent(plain_label("", card, "profileBio"));
    bio_->setWordWrap(true);
    text->addStretch(1);
    text->addWidget(profile_line_);
    text->addWidget(bio_);
    text->addStretch(1);
    card_layout->addLayout(text, 1);
    auto* chevron = transparent(new QLabel(card));
    chevron->setPixmap(themed_icon(ui.app.assets(), "chevron_right").pixmap(QSize(16, 16)));
    card_layout->addWidget(chevron);
    connect(card, &QPushButton::clicked, this, [this] { open("IdentitySetting"); });
    layout->addWidget(card);

    // Until a key is saved nobody answers and nothing is written: said here, where it is mended.
    key_notice_ = new QWidget(content);
    key_notice_->setObjectName("hubKeyNotice");
    key_notice_->setAttribute(Qt::WA_StyledBackground, true);
    auto* notice = new QHBoxLayout(key_notice_);
    notice->setContentsMargins(16, 12, 12, 12);
    notice->setSpacing(12);
    auto* notice_text = new QVBoxLayout();
    notice_text->setSpacing(2);
    notice_text->addWidget(plain_label("还没有填写 API 密钥", key_notice_, "hubKeyNoticeTitle"));
    auto* why =
        plain_label("聊天、动态和日记都用你自己的模型密钥。填好后，等待中的内容会自动补上。",
                    key_notice_, "hubKeyNoticeText");
    why->setWordWrap(true);
    notice_text->addWidget(why);
    notice->addLayout(notice_text, 1);
    auto* go = new QPushButton("去设置", key_notice_);
    go->setObjectName("keyNoticeButton");
    go->setProperty("primary", true);
    go->setCursor(Qt::PointingHandCursor);
    go->setAccessibleName("去模型设置填写 API 密钥");
    connect(go, &QPushButton::clicked, this, [this] { open(ModelSettingArgs{"chat"}); });
    notice->addWidget(go, 0, Qt::AlignVCenter);
    layout->addWidget(key_notice_);
    connections_ +=
        ui.app.settings().settings_changed.connect([this](const std::string& key, const json&) {
            // Other settings pass without effect. These two can alter whether a chat key is
            // present, and the notice comes or goes while the page stays open.
            if (key == "api_key" || key == "model_provider") refresh_key_notice();
        });

    struct Entry {
        const char* icon;
        const char* name;
        const char* title;
        const char* page;
    };
    // Captures by reference, which is fine as long as it is called within this constructor. The
    // click handlers made inside outlive it and so hold their own copy of the page name.
    const auto add_group = [&](const QString& header, const std::vector<Entry>& entries) {
        layout->addWidget(plain_label(header, content, "hubGroupHeader"));
        QVBoxLayout* rows = nullptr;
        QWidget* group = entry_group(content, &rows);
        for (const auto& e : entries) {
            auto* row =
                new HubEntry(ui.app.assets(), HubEntry::Style::Row, e.icon, e.title, {}, group);
            row->setObjectName(e.name);
            connect(row, &QPushButton::clicked, this,
                    [this, page = std::string(e.page)] { open(page); });
            rows->addWidget(row);
        }
        layout->addWidget(group);
    };
    add_group("我的", {{"identity", "identityButton", "身份设置", "IdentitySetting"},
                       {"model", "modelButton", "模型与语音", "ModelSetting"},
                       {"auto_chat", "autoChatButton", "自动聊天", "GroupAutoSetting"},
                       {"data", "dataButton", "数据与备份", "DataSetting"},
                       {"appearance", "appearanceButton", "外观", "AppearanceSetting"},
                       {"keyboard", "shortcutsButton", "快捷键", "ShortcutsSetting"}});
    add_group("关于", {{"contacts_list", "contactsButton", "船员名录", "ContactsList"},
                       {"thanks", "thanksButton", "鸣谢", "ContactsThanks"}});

    // Off unless asked for: the app's output may land in the system journal, and with this on it
    // carries the prompts and replies (for a bug report).
    layout->addWidget(plain_label("诊断", content, "hubGroupHeader"));
    QVBoxLayout* debug_rows = nullptr;
    QWidget* debug_group = entry_group(content, &debug_rows);
    auto* debug_row = new HubEntry(ui.app.assets(), HubEntry::Style::Switch, "script", "调试日志",
                                   "记录聊天内容", debug_group);
    debug_row->setObjectName("debugLogButton");
    // Present because the entry was made with the Switch style, the one branch that creates a
    // toggle.
    debug_log_ = debug_row->toggle();
    // Set before the signal is connected, so showing the stored value does not write it back to
    // the settings.
    debug_log_->setChecked(ui.app.settings().get(kDebugLog));
    connect(debug_log_, &ToggleSwitch::toggled, this,
            [this](bool on) { ui_.app.settings().set(kDebugLog, on); });
    debug_rows->addWidget(debug_row);
    layout->addWidget(debug_group);
    layout->addStretch(1);
    // Both fill widgets made above, so they come at the end, when the labels, the card and the
    // notice exist.
    refresh_profile();
    refresh_key_notice();
}

void SettingPage::on_visible() {
    refresh_profile();
    refresh_key_notice();
}

void SettingPage::refresh_key_notice() {
    // Asks for the chat configuration alone: a key that is present for chat hides the notice.
    key_notice_->setVisible(!ui_.app.ai().has_api_key(CONFIG_CHAT));
}

void SettingPage::open(const std::string& page) {
    // The identity page changes what this page shows; it is not hidden while covered.
    push_and_watch(ui_, this, page, [this] { refresh_profile(); });
}

bool SettingPage::eventFilter(QObject* watched, QEvent* event) {
    // Watches without consuming: the event still goes to the base class. A new width can change
    // how the bio wraps, and with it the height needed.
    if (watched == profile_card_ && event->type() == QEvent::Resize) fit_profile_card();
    return TabPage::eventFilter(watched, event);
}

void SettingPage::fit_profile_card() {
    // A button sizes itself from its label, not its layout: the wrapped lines are counted here.
    QLayout* l = profile_card_->layout();
    if (!l || !l->hasHeightForWidth()) return;
    // Measured at the card's present width and never below 100: text that needs 132 raises the
    // minimum to 132, and a shorter one that needs 90 brings it back to 100.
    const int need = std::max(100, l->heightForWidth(profile_card_->width()));
    // Setting the minimum can resize the card and lead back here through the event filter. The
    // width is then the same and so is the result, and the comparison ends the round.
    if (profile_card_->minimumHeight() != need) profile_card_->setMinimumHeight(need);
}

void SettingPage::refresh_profile() {
    UserService& user = ui_.app.user();
    // Typed text, each an isolated run: a direction control in the nickname stays in it.
    profile_line_->setText("昵称：" + qs_isolated(user.get_nickname()) + "  性别：" +
                           qs_isolated(user.get_gender()));
    // Line breaks and runs of spaces become single spaces, so the limit below counts visible text
    // and a bio of nothing but white space ends up empty.
    QString bio = qs(user.get_bio()).simplified();
    // A long self-description would stretch the card; its start is enough here.
    if (bio.size() > 40) bio = bio.left(40) + "…";
    bio_->setText(bio.isEmpty() ? QString("还没有写自我介绍") : bio);
    // New text can need another height at an unchanged width, when no resize event would come to
    // trigger the fit.
    fit_profile_card();
    avatar_->set_image(ui_.app.assets(), "assets/avatars/" + user.get_avatar(),
                       "assets/avatars/avatar_user.png");
}

}  // namespace ql
