#include "ui/contacts/contact_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/contacts/card_import.h"
#include "ui/hub/stack_page.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "ContactPage";
constexpr int kAvatarSize = 44;

// An avatar field names a file under assets/avatars/, or is already a whole asset path.
std::string avatar_path(const std::string& avatar) {
    if (Assets::is_full_path(avatar) || avatar.starts_with("assets/")) return avatar;
    return "assets/avatars/" + avatar;
}

// The row's common frame: avatar, then a column of labels, then a chevron.
QVBoxLayout* row_frame(QPushButton* row, AvatarView* avatar, const Assets& assets) {
    row->setProperty("contactRow", true);
    row->setFocusPolicy(Qt::NoFocus);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(64);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(12);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(avatar);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    layout->addLayout(text, 1);
    auto* chevron = new QLabel(row);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setPixmap(themed_icon(assets, "chevron_right").pixmap(QSize(16, 16)));
    chevron->setObjectName("rowChevron");
    layout->addWidget(chevron);
    return text;
}

QLabel* row_label(const QString& text, QWidget* parent, const char* name) {
    auto* label = plain_label(text, parent, name);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* section_header(const QString& text, QWidget* parent) {
    return plain_label(text, parent, "sectionHeader");
}

}  // namespace

// ------------------------------------------------------------------ rows

ContactOperatorItem::ContactOperatorItem(const Assets& assets, const std::string& key,
                                         const json& op, QWidget* parent)
    : QPushButton(parent) {
    setObjectName("contactOperator");
    const json* id = js::find(op, "id");
    id_ = id && (id->is_number() || id->is_string()) ? *id : json(key);
    name_ = qs(js::get_string(op, "name", key));
    avatar_ = new AvatarView(kAvatarSize, this);
    // The placeholder stays when the operator's own image does not load.
    avatar_->set_image(assets, avatar_path(js::get_string(op, "avatar", "")),
                       "assets/avatars/avatar_default.png");
    QVBoxLayout* text = row_frame(this, avatar_, assets);
    // Shown as an isolated run: a direction control in a name turns nothing after it.
    text->addWidget(row_label(qs_isolated(js::get_string(op, "name", key)), this, "rowName"));
    setAccessibleName(name_);
}

QString ContactOperatorItem::name() const { return name_; }
const std::string& ContactOperatorItem::shown_avatar() const { return avatar_->shown_path(); }

ContactGroupItem::ContactGroupItem(const Assets& assets, const std::string& chat_id,
                                   const json& chat, QWidget* parent)
    : QPushButton(parent), chat_id_(chat_id) {
    setObjectName("contactGroup");
    name_ = qs(js::get_string(chat, "name", "")) + " (群)";
    avatar_ = new AvatarView(kAvatarSize, this);
    avatar_->set_image(assets, avatar_path(js::get_string(chat, "avatar", "group_avatar_1.png")),
                       "assets/avatars/avatar_group.png");
    QVBoxLayout* text = row_frame(this, avatar_, assets);
    text->addWidget(
        row_label(qs_isolated(js::get_string(chat, "name", "")) + " (群)", this, "rowName"));
    const auto members = js::get_array(chat, "member_ids").size();
    text->addWidget(row_label(QString("%1 位成员").arg(members), this, "rowPreview"));
    setAccessibleName(name_);
}

QString ContactGroupItem::name() const { return name_; }
const std::string& ContactGroupItem::shown_avatar() const { return avatar_->shown_path(); }

// ------------------------------------------------------------------ page

ContactPage::ContactPage(UiContext& ui, QWidget* parent) : TabPage(ui, "通讯录", parent) {
    setProperty("hubPage", "contacts");
    auto* draw = top_bar_->add_icon_button("gacha", "gachaButton", "招募干员");
    auto* group = top_bar_->add_icon_button("add_group", "newGroupButton", "发起群聊");
    connect(draw, &QPushButton::clicked, this, [this] { open("Gacha", json::object()); });
    connect(group, &QPushButton::clicked, this, [this] {
        open("GroupEdit", json{{"mode", "create"}});
    });
    auto* import = top_bar_->add_icon_button("import_card", "importCardButton", "导入角色卡…");
    connect(import, &QPushButton::clicked, this, [this] {
        const QString path = choose_card_file(this);
        if (!path.isEmpty()) import_card(path);
    });
    // A card dropped on the window is imported from anywhere; the list shows it on return.
    connections_ += ui_.app.cards().operator_imported.connect([this](std::int64_t) { refresh(); });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("contactScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll_, 1);
    refresh();
}

void ContactPage::on_visible() { refresh(); }

void ContactPage::refresh() {
    Database& db = ui_.app.database();
    const Assets& assets = ui_.app.assets();
    operators_.clear();
    groups_.clear();
    // The old rows may be the sender of the press that led here: delete them later.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();

    auto* content = new QWidget();
    content->setObjectName("contactList");
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 12);
    list->setSpacing(0);

    // Tables are objects keyed by id text, so iteration is the ids' text order.
    list->addWidget(section_header("干员", content));
    const json ops = db.load_table(OPERATORS_FILE);
    for (const auto& [key, op] : ops.items()) {
        if (!op.is_object() || !js::is_true(op, "is_unlocked")) continue;
        auto* row = new ContactOperatorItem(assets, key, op, content);
        connect(row, &QPushButton::clicked, this,
                [this, id = row->operator_id()] { open_operator(id); });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this,
                [this, row, id = row->operator_id(), name = row->name()](const QPoint& at) {
                    QMenu menu(row);
                    QAction* out = menu.addAction("导出角色卡…");
                    QAction* past = menu.addAction("以前的对话");
                    QAction* chosen = menu.exec(row->mapToGlobal(at));
                    if (chosen == out) choose_card_export(id, name);
                    if (chosen == past) open_archive(id);
                });
        operators_.push_back(row);
        list->addWidget(row);
    }
    if (operators_.empty())
        list->addWidget(plain_label("还没有可以联系的干员", content, "contactEmpty"));

    list->addWidget(section_header("群聊", content));
    const json chats = db.load_table(CHATS_FILE);
    for (const auto& [chat_id, chat] : chats.items()) {
        if (!chat.is_object() || js::get_string(chat, "type", "") != "group") continue;
        auto* row = new ContactGroupItem(assets, chat_id, chat, content);
        connect(row, &QPushButton::clicked, this, [this, id = chat_id] { open_group(id); });
        groups_.push_back(row);
        list->addWidget(row);
    }
    if (groups_.empty()) list->addWidget(plain_label("还没有群聊", content, "contactEmpty"));
    list->addStretch(1);
    scroll_->setWidget(content);
}

void ContactPage::open_operator(const json& operator_id) {
    const std::string chat_id = ui_.app.chat().ensure_private_chat(operator_id);
    if (!chat_id.empty()) open("ChatDetail", json{{"chat_id", chat_id}});
}

void ContactPage::import_card(const QString& path) { open("CardImport", json{{"path", ss(path)}}); }

void ContactPage::open_archive(const json& operator_id) {
    open("ConversationArchive", json{{"operator_id", operator_id}});
}

void ContactPage::choose_card_export(const json& operator_id, const QString& name) {
    QString file = name;
    file.replace(QRegularExpression(R"([/\\:*?"<>|])"), "_");
    const QString path =
        choose_file_to_save(this, "导出角色卡", file + ".png", "PNG 角色卡 (*.png)");
    if (!path.isEmpty()) export_card(operator_id, path);
}

void ContactPage::export_card(const json& operator_id, const QString& path) {
    const std::string error = ui_.app.cards().export_card(js::to_int(operator_id, 0), ss(path));
    if (error.empty()) {
        show_toast(this, "已导出角色卡");
    } else {
        show_toast(this, "导出失败：" + qs(error), true);
    }
}

void ContactPage::open_group(const std::string& chat_id) {
    open("ChatDetail", json{{"chat_id", chat_id}});
}

void ContactPage::open(const std::string& page, const json& data) {
    // Draws unlock operators and the group editor adds groups; this page is only covered meanwhile.
    push_and_watch(ui_, this, page, data, [this] { refresh(); });
}

}  // namespace ql
