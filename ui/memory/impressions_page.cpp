/*
 * Shows the stored impressions as a column of cards and offers to revise or clear them. The page
 * keeps no copy of the data: build_cards reads the service afresh and replaces all cards, and it
 * runs at construction, after a clear and after a finished revision. Clearing goes through a
 * confirmation dialog. A revision runs through the AI service's chat model and reports back later,
 * with the refresh button disabled in the meantime.
 */
#include "ui/memory/impressions_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "ui/chat/chat_overlays.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "ImpressionsPage";
constexpr const char* kRefresh = "立即刷新";
constexpr const char* kRefreshing = "生成中...";

// Keywords are stored as the model wrote them; anything that is no text is shown as JSON.
QString keyword_text(const std::vector<std::string>& keywords) {
    // Two keywords a and b read as "印象: a, b".
    QStringList parts;
    for (const auto& k : keywords) parts << qs_isolated(k);
    return "印象: " + parts.join(", ");
}

}  // namespace

// ------------------------------------------------------------------ card

ImpressionCard::ImpressionCard(UiContext& ui, const ImpressionEntry& entry, QWidget* parent)
    : QWidget(parent) {
    setObjectName("impressionCard");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    avatar_ = new AvatarView(50, this);
    avatar_->set_image(ui.app.assets(), entry.avatar_path, "assets/avatars/default.png");
    row->addWidget(avatar_, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout();
    col->setSpacing(4);
    const std::vector<std::string>& keywords = entry.keywords;
    // Without a keyword line the name sits level with the avatar's middle.
    if (keywords.empty()) col->addStretch(1);
    auto* head = new QHBoxLayout();
    const std::string& name = entry.name;
    // An entry without a name still gets a visible title, 未知.
    name_ = plain_label(name.empty() ? QString("未知") : qs_isolated(name), this, "impressionName");
    head->addWidget(name_, 1);
    const std::string& updated = entry.last_updated;
    if (!updated.empty())
        head->addWidget(plain_label(qs("更新于 " + updated), this, "impressionDate"));
    col->addLayout(head);
    if (!keywords.empty()) {
        keywords_ = plain_label(keyword_text(keywords), this, "impressionKeywords");
        keywords_->setWordWrap(true);
        col->addWidget(keywords_);
    }
    // Without keywords this balances the stretch above the name and so centres it; with keywords
    // it is the only one and keeps the text at the top.
    col->addStretch(1);
    row->addLayout(col, 1);
}

// Gives the text on the label rather than the entry's own name, so an unnamed entry returns 未知.
QString ImpressionCard::name() const { return name_->text(); }
const std::string& ImpressionCard::shown_avatar() const { return avatar_->shown_path(); }

// ------------------------------------------------------------------ page

ImpressionsPage::ImpressionsPage(UiContext& ui, QWidget* parent)
    : StackPage(ui, "印象档案", parent) {
    setProperty("memoryPage", "impressions");
    refresh_ = top_bar()->add_text_button(kRefresh, "refreshButton");
    clear_ = top_bar()->add_icon_button("clear_all", "clearAllButton", "清空所有印象");
    connect(refresh_, &QPushButton::clicked, this, [this] { refresh_now(); });
    connect(clear_, &QPushButton::clicked, this, [this] { ask_clear_all(); });

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("impressionsScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 14, 16, 16);
    auto* column = new QWidget(content);
    // Keeps lines readable on wide windows: with content 1000 wide, the margins leave 968, the
    // column takes 720 and 124 stay free on each side.
    column->setMaximumWidth(720);
    centre->addWidget(column, 1);
    list_ = new QVBoxLayout(column);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    auto* intro = plain_label(
        "船员们会把和你的相处记在心里。某个聊天一天里聊满 20 句，第二天就会更新一次印象。", column,
        "impressionsIntro");
    intro->setWordWrap(true);
    list_->addWidget(intro);
    empty_ = plain_label(EMPTY_TEXT, column, "impressionsEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setMinimumHeight(220);
    list_->addWidget(empty_);
    // Takes the spare height, so that the cards aren't stretched to fill a tall page.
    list_->addStretch(1);
    scroll->setWidget(content);
    body()->addWidget(scroll, 1);

    // Has to come last, as it uses list_ and empty_.
    build_cards();
}

// Old cards are taken out of the layout and hidden at once, since deleteLater only removes them
// when control is back in the event loop; otherwise they would show beside the new ones. Emptying
// cards_ keeps it from holding pointers to deleted cards.
void ImpressionsPage::build_cards() {
    for (ImpressionCard* old : cards_) {
        list_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    cards_.clear();
    const std::vector<ImpressionEntry> all = ui_.app.impressions().get_all_impressions();
    ui_.app.runtime().log().info(
        kTag, "刷新印象页面，共获取到 " + std::to_string(all.size()) + " 条记录");
    // Cards go after the intro line, before the empty line and the stretch.
    int at = 1;
    for (const auto& entry : all) {
        auto* card = new ImpressionCard(ui_, entry, list_->parentWidget());
        // Three entries take positions 1, 2 and 3 and move the empty line from 1 to 4. This counts
        // on the old cards having left the layout above.
        list_->insertWidget(at++, card);
        cards_.push_back(card);
    }
    empty_->setVisible(cards_.empty());
}

// confirm_ turns null by itself when the dialog is deleted, and a dialog that is hidden but not
// yet deleted counts as none.
ConfirmDialog* ImpressionsPage::confirmation() const {
    return confirm_ && confirm_->isVisible() ? qobject_cast<ConfirmDialog*>(confirm_.data())
                                             : nullptr;
}

// A second press while the question is shown opens no second dialog.
void ImpressionsPage::ask_clear_all() {
    if (confirmation()) return;
    confirm_ = new ConfirmDialog(this, CONFIRM_TEXT, "确定", [this] {
        // Clears before rebuilding, because build_cards shows whatever the service holds at that
        // moment.
        ui_.app.impressions().clear_all_impressions();
        build_cards();
    });
}

// The button's enabled state doubles as the mark of a running revision, so direct calls are turned
// away as well as presses.
void ImpressionsPage::refresh_now() {
    if (!refresh_->isEnabled()) return;
    // Checked before the button is disabled, so this way out leaves it usable.
    if (!ui_.app.ai().has_api_key(CONFIG_CHAT)) {
        // Nothing can be revised without the chat model: said at once, with the way there.
        new CardDialog(this, "impressionsNoKey",
                       "还没有填写聊天模型的 API 密钥，印象无法更新。\n请到「设置 › 模型与语音 › "
                       "文字聊天」填写。",
                       {{"好的", "noKeyOk", CardDialog::Role::Secondary},
                        {"去设置", "noKeySettings", CardDialog::Role::Primary}},
                       1, [this](int index) {
                           // The index follows the button list above: 0 is 好的, which does nothing
                           // more, and 1 is 去设置.
                           if (index == 1) ui_.scenes.push(ModelSettingArgs{"chat"});
                       });
        return;
    }
    // Set before the update starts, so that the callback has the last word on the button even if
    // it runs at once.
    refresh_->setEnabled(false);
    refresh_->setText(kRefreshing);
    UserImpressionsService& impressions = ui_.app.impressions();
    impressions.update_all_impressions();
    // The revisions finish and store their results even when the page is gone by then.
    impressions.await_completion(life_.guard([this] {
        build_cards();
        // The only place that enables the button again; without it no further revision could start
        // on this page.
        refresh_->setEnabled(true);
        refresh_->setText(kRefresh);
        show_toast(this, "印象档案已更新");
    }));
}

}  // namespace ql
