/*
 * Lists the unlocked operators and the group chats, and opens the pages that belong to them.
 * refresh() reads both tables into a new entry vector and hands it to model_; it runs at
 * construction, when the page becomes visible, after an import and through the callback given to
 * push_and_watch(). The view reports only row numbers, which open_row() and menu_for() turn into
 * entries. Each refresh replaces the entries, so a row number or entry pointer holds only until
 * the next one.
 */
#include "ui/contacts/contact_page.h"

#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/chat/chat_common.h"
#include "ui/contacts/card_import.h"
#include "ui/contacts/contact_list.h"
#include "ui/hub/stack_page.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "ContactPage";
// Must agree with kAvatar in the list's delegate, which draws the pixmap unscaled; a larger one
// would run into the name.
constexpr int kAvatarSize = 44;

// An avatar field names a file under assets/avatars/, or is already a whole asset path.
std::string avatar_path(const std::string& avatar) {
    // "assets/avatars/a.png" is returned as it is, while a bare "a.png" becomes
    // "assets/avatars/a.png".
    if (Assets::is_full_path(avatar) || avatar.starts_with("assets/")) return avatar;
    return "assets/avatars/" + avatar;
}

}  // namespace

// ------------------------------------------------------------------ page

ContactPage::ContactPage(UiContext& ui, QWidget* parent) : TabPage(ui, "通讯录", parent) {
    setProperty("hubPage", "contacts");
    auto* draw = top_bar_->add_icon_button("gacha", "gachaButton", "招募干员");
    auto* group = top_bar_->add_icon_button("add_group", "newGroupButton", "发起群聊");
    connect(draw, &QPushButton::clicked, this, [this] { open("Gacha"); });
    connect(group, &QPushButton::clicked, this, [this] { open(GroupEditArgs{}); });
    auto* import = top_bar_->add_icon_button("import_card", "importCardButton", "导入角色卡…");
    connect(import, &QPushButton::clicked, this, [this] {
        const QString path = choose_card_file(this);
        if (!path.isEmpty()) import_card(path);
    });
    // A card dropped on the window is imported from anywhere; the list shows it on return.
    connections_ += ui_.app.cards().operator_imported.connect([this](std::int64_t) { refresh(); });

    model_ = new ContactModel(this);
    view_ = new ContactView(this);
    view_->setItemDelegate(new ContactDelegate(ui.app.assets(), view_));
    view_->setModel(model_);
    connect(view_, &ContactView::open_requested, this, [this](int row) { open_row(row); });
    connect(view_, &ContactView::menu_requested, this,
            [this](int row, const QPoint& at) { menu_for(row, at); });
    // Relies on the base page having installed a QVBoxLayout, as the cast checks nothing.
    // refresh() has to follow the creation of model_, which it writes to.
    static_cast<QVBoxLayout*>(layout())->addWidget(view_, 1);
    refresh();
}

void ContactPage::on_visible() { refresh(); }

void ContactPage::refresh() {
    Database& db = ui_.app.database();
    const Assets& assets = ui_.app.assets();
    // Built aside and swapped in at the end, so the view goes through a single reset. Two unlocked
    // operators and no group give five rows: header, two operators, header, hint.
    std::vector<ContactEntry> entries;
    auto line = [&](ContactEntry::Kind kind, const QString& text) {
        ContactEntry e;
        e.kind = kind;
        e.name = text;
        entries.push_back(std::move(e));
    };

    // Tables are objects keyed by id text, so iteration is the ids' text order.
    line(ContactEntry::Kind::Header, "干员");
    // Counts the rows shown, not the records, so a table with only locked operators still gets the
    // hint.
    std::size_t operators = 0;
    db.read_table(OPERATORS_FILE, [&](const json& ops) {
        const RecordTable<Operator> records(ops);
        for (const auto& [key, op] : records.rows()) {
            if (!op.is_unlocked) continue;
            ContactEntry e;
            e.kind = ContactEntry::Kind::Operator;
            e.operator_id = op.id_as_stored(key);
            e.name = qs(op.name_or(key));
            // The placeholder stays when the operator's own image does not load.
            e.avatar =
                round_avatar(assets, avatar_path(op.avatar), "assets/avatars/avatar_default.png",
                             kAvatarSize, &e.shown_avatar);
            entries.push_back(std::move(e));
            ++operators;
        }
    });
    if (operators == 0) line(ContactEntry::Kind::Empty, "还没有可以联系的干员");

    line(ContactEntry::Kind::Header, "群聊");
    std::size_t groups = 0;
    db.read_table(CHATS_FILE, [&](const json& chats) {
        const RecordTable<Chat> records(chats);
        for (const auto& [chat_id, chat] : records.rows()) {
            if (!chat.is_group()) continue;
            ContactEntry e;
            e.kind = ContactEntry::Kind::Group;
            e.chat_id = chat_id;
            e.name = qs(chat.name) + " (群)";
            e.detail = QString("%1 位成员").arg(chat.member_count_as_stored());
            e.avatar =
                round_avatar(assets, avatar_path(chat.avatar_or("group_avatar_1.png")),
                             "assets/avatars/avatar_group.png", kAvatarSize, &e.shown_avatar);
            entries.push_back(std::move(e));
            ++groups;
        }
    });
    if (groups == 0) line(ContactEntry::Kind::Empty, "还没有群聊");
    model_->set_entries(std::move(entries));
}

std::vector<const ContactEntry*> ContactPage::operators() const {
    std::vector<const ContactEntry*> out;
    for (const ContactEntry& e : model_->entries())
        if (e.kind == ContactEntry::Kind::Operator) out.push_back(&e);
    return out;
}

std::vector<const ContactEntry*> ContactPage::groups() const {
    std::vector<const ContactEntry*> out;
    for (const ContactEntry& e : model_->entries())
        if (e.kind == ContactEntry::Kind::Group) out.push_back(&e);
    return out;
}

QRect ContactPage::rect_of(const ContactEntry* entry) const {
    const auto& all = model_->entries();
    // Matched by address, not by content: the pointer has to come from operators() or groups(),
    // and a copied entry gives an empty rectangle.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (&all[i] == entry) return view_->visualRect(model_->index(static_cast<int>(i)));
    }
    return {};
}

void ContactPage::open_row(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // Copied: opening may rebuild the list.
    const ContactEntry e = model_->entry(row);
    if (e.kind == ContactEntry::Kind::Operator) open_operator(e.operator_id);
    if (e.kind == ContactEntry::Kind::Group) open_group(e.chat_id);
}

void ContactPage::menu_for(int row, const QPoint& global) {
    if (row < 0 || row >= model_->rowCount()) return;
    // Copied because exec() runs its own event loop, in which a refresh can replace the entries
    // while the menu is open. Groups have no menu. A dismissed menu returns null, which matches
    // neither action.
    const ContactEntry e = model_->entry(row);
    if (e.kind != ContactEntry::Kind::Operator) return;
    QMenu menu(view_);
    QAction* out = menu.addAction("导出角色卡…");
    QAction* past = menu.addAction("以前的对话");
    QAction* chosen = menu.exec(global);
    if (chosen == out) choose_card_export(e.operator_id, e.name);
    if (chosen == past) open_archive(e.operator_id);
}

void ContactPage::open_operator(const json& operator_id) {
    const std::string chat_id = ui_.app.chat().ensure_private_chat(operator_id);
    // An empty id means there is no chat to show, so this page simply stays.
    if (!chat_id.empty()) open(ChatArgs{chat_id});
}

// Only opens the preview; this list changes once operator_imported reports a finished import.
void ContactPage::import_card(const QString& path) { open(CardImportArgs{ss(path)}); }

void ContactPage::open_archive(const json& operator_id) { open(ArchiveArgs{operator_id}); }

void ContactPage::choose_card_export(const json& operator_id, const QString& name) {
    QString file = name;
    // Replaces the characters Windows forbids in file names, so "A/B:C" is suggested as
    // "A_B_C.png" and the slash is not taken for a folder. The card's own name is not changed.
    file.replace(QRegularExpression(R"([/\\:*?"<>|])"), "_");
    const QString path =
        choose_file_to_save(this, "导出角色卡", file + ".png", "PNG 角色卡 (*.png)");
    if (!path.isEmpty()) export_card(operator_id, path);
}

void ContactPage::export_card(const json& operator_id, const QString& path) {
    // The stored id is JSON and is turned into an integer here, with 0 as the fallback. An empty
    // result means success; other text is the reason shown to the user.
    const std::string error = ui_.app.cards().export_card(js::to_int(operator_id, 0), ss(path));
    if (error.empty()) {
        show_toast(this, "已导出角色卡");
    } else {
        show_toast(this, "导出失败：" + qs(error), true);
    }
}

void ContactPage::open_group(const std::string& chat_id) { open(ChatArgs{chat_id}); }

void ContactPage::open(const std::string& page) {
    // Draws unlock operators and the group editor adds groups; this page is only covered meanwhile.
    push_and_watch(ui_, this, page, [this] { refresh(); });
}

}  // namespace ql
