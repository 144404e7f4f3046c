/*
 * Lets the user put together a group chat or change an existing one. The constructor builds the
 * form, loads the stored record when editing, then draws crest and member rows from the working
 * copy. Member and mute changes alter the id lists first and then rebuild all rows, so the lists
 * are the truth and the rows only a view of them. Nothing reaches the chat service until save,
 * which creates the group, updates it, or, when no member is left, asks before dissolving it.
 */
#include "ui/editors/group_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>

#include "app/app_context.h"
#include "chat/chat_service.h"
#include "ui/chat/chat_common.h"
#include "ui/chat/chat_detail.h"
#include "ui/editors/editor_form.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/operator_multi_select.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr int kPreviewSize = 88;
constexpr int kMemberAvatar = 40;
constexpr const char* kPreviewFallback = "assets/avatars/avatar_group.png";
constexpr const char* kDissolveQuestion =
    "群里已经没有成员了。保存后这个群会被解散，聊天记录一并删除，无法恢复。";

QPushButton* member_action(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("memberAction", true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Removes each occurrence of the id, and does nothing when it is absent, so callers need not check
// first.
void erase_id(std::vector<std::int64_t>& ids, std::int64_t id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// ------------------------------------------------------------------ member row

GroupMemberRow::GroupMemberRow(const Assets& assets, std::int64_t operator_id, const Operator& op,
                               bool muted, QWidget* parent)
    : QWidget(parent), id_(operator_id) {
    setObjectName("groupMemberRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    auto* avatar = new AvatarView(kMemberAvatar, this);
    avatar->set_image(assets, avatar_asset(op.avatar.empty() ? "avatar_user.png" : op.avatar),
                      kDefaultAvatar);
    row->addWidget(avatar);
    name_ = new ElidedLabel(this, "memberName");
    name_->set_full_text(qs(op.name.empty() ? std::string("干员") : op.name));
    row->addWidget(name_, 1);
    mute_ = member_action(muted ? "解禁" : "禁言", "muteButton", this);
    mute_->setProperty("muted", muted);
    mute_->setToolTip(muted ? "允许在群里发言" : "不让其在群里发言");
    row->addWidget(mute_);
    remove_ = member_action("删除", "removeMemberButton", this);
    row->addWidget(remove_);
}

QString GroupMemberRow::name() const { return name_->text(); }

// ------------------------------------------------------------------ page

GroupEdit::GroupEdit(UiContext& ui, const GroupEditArgs& args, QWidget* parent)
    : StackPage(ui, "", parent) {
    setProperty("editorPage", "group");
    const Assets& assets = ui.app.assets();
    chat_id_ = args.chat_id;
    create_ = args.create;
    top_bar()->set_title(create_ ? "创建群聊" : "编辑群聊");
    save_ = top_bar()->add_text_button(create_ ? "创建" : "保存", "saveButton");
    connect(save_, &QPushButton::clicked, this, &GroupEdit::save);

    auto* form = new FormColumn(this);
    body()->addWidget(form, 1);

    // The crest: previous, preview, next.
    FormCard* crest = form->add_card("");
    auto* chooser = new QHBoxLayout();
    auto* prev = round_icon_button(assets, "back", "prevAvatarButton", "上一个群头像", crest);
    auto* next =
        round_icon_button(assets, "chevron_right", "nextAvatarButton", "下一个群头像", crest);
    preview_ = new AvatarView(kPreviewSize, crest);
    preview_->setObjectName("groupPreview");
    chooser->addStretch(1);
    chooser->addWidget(prev);
    chooser->addSpacing(18);
    chooser->addWidget(preview_);
    chooser->addSpacing(18);
    chooser->addWidget(next);
    chooser->addStretch(1);
    crest->rows()->addLayout(chooser);
    avatar_count_ = plain_label("", crest, "identityAvatarIndex");
    avatar_count_->setAlignment(Qt::AlignCenter);
    crest->rows()->addWidget(avatar_count_);
    connect(prev, &QPushButton::clicked, this, [this] { step_avatar(-1); });
    connect(next, &QPushButton::clicked, this, [this] { step_avatar(1); });
    // A click on the preview does the same as the next button.
    connect(preview_, &AvatarView::clicked, this, [this] { step_avatar(1); });

    // Name and rules.
    FormCard* about = form->add_card("群资料");
    about->rows()->addWidget(plain_label("群名称", about, "hubFieldLabel"));
    name_ = new QLineEdit(about);
    name_->setObjectName("groupNameEdit");
    name_->setPlaceholderText("给这个群起个名字");
    about->rows()->addWidget(name_);
    about->rows()->addWidget(plain_label("群规则", about, "hubFieldLabel"));
    rules_ = new QPlainTextEdit(about);
    rules_->setObjectName("groupRulesEdit");
    rules_->setPlaceholderText("大家在群里要遵守的约定，例如：轮流发言，不聊工作");
    rules_->setFixedHeight(132);  // longer rules scroll inside
    rules_->setTabChangesFocus(true);
    about->rows()->addWidget(rules_);

    // Members.
    FormCard* people = form->add_card("群成员");
    members_title_ = people->title_label();
    add_ = new QPushButton("添加成员", people);
    add_->setObjectName("addMemberButton");
    add_->setProperty("hubPaste", true);
    add_->setIcon(themed_icon(assets, "add_group"));
    add_->setIconSize(QSize(16, 16));
    add_->setCursor(Qt::PointingHandCursor);
    add_->setFocusPolicy(Qt::NoFocus);
    people->heading()->addWidget(add_);
    connect(add_, &QPushButton::clicked, this, &GroupEdit::open_picker);
    member_list_ = new QVBoxLayout();
    member_list_->setSpacing(0);
    people->rows()->addLayout(member_list_);
    members_empty_ = plain_label("还没有成员，点“添加成员”挑选干员", people, "membersEmpty");
    members_empty_->setAlignment(Qt::AlignCenter);
    people->rows()->addWidget(members_empty_);
    // Shown only when editing, because a new group cannot be saved without members.
    if (!create_) people->add_hint("移除全部成员并保存，会解散这个群。");
    form->finish();

    picker_ = new OperatorMultiSelect(ui.app, this, "选择群成员");
    connect(picker_, &OperatorMultiSelect::operators_selected, this,
            [this](const std::vector<std::int64_t>& ids) {
                // The choice lands in the working copy only; the stored group stays as it was
                // until save.
                members_ = ids;
                muted_.clear();
                rebuild_members();
            });

    // The order matters: loading sets the crest index and the id lists that the next two calls
    // draw. A new group skips it and starts with the first crest and no members.
    if (!create_) load_record();
    show_avatar();
    rebuild_members();
    keep_above_keyboard(this, body());
}

void GroupEdit::load_record() {
    std::optional<Chat> record;
    // The record is copied out inside the callback, and the widgets are filled after the read is
    // over.
    ui_.app.database().read_table(CHATS_FILE, [&](const json& chats) {
        if (const json* c = js::row(chats, chat_id_)) record = Chat::from_json(*c);
    });
    // When the chat is not found the form stays blank and the member list empty; saving it like
    // that merely closes the page.
    if (!record) return;
    name_->setText(qs(record->name));
    rules_->setPlainText(qs(record->group_rules));
    // Also ids a hand-edited file holds as text, so that saving does not drop them.
    members_ = record->member_ids_as_stored();
    muted_ = record->muted_members_as_stored();
    // An avatar that is not one of the listed crests leaves the index at 0, the first crest.
    for (std::size_t i = 0; i < kAvatars.size(); ++i) {
        if (kAvatars[i] == record->avatar) avatar_index_ = static_cast<int>(i);
    }
}

std::string GroupEdit::avatar_file() const {
    return std::string(kAvatars[static_cast<std::size_t>(avatar_index_)]);
}

void GroupEdit::step_avatar(int delta) {
    const int n = static_cast<int>(kAvatars.size());
    // Adding n before the second remainder keeps the index in range for negative steps, since %
    // keeps the sign in C++: from 0 back by one gives -1 % 5 = -1, then (-1 + 5) % 5 = 4, the last
    // crest.
    avatar_index_ = ((avatar_index_ + delta) % n + n) % n;
    show_avatar();
}

void GroupEdit::show_avatar() {
    preview_->set_image(ui_.app.assets(), "assets/avatars/" + avatar_file(), kPreviewFallback);
    // The index counts from 0 but the label from 1, so the first crest reads "1 / 5".
    avatar_count_->setText(QString("%1 / %2").arg(avatar_index_ + 1).arg(kAvatars.size()));
}

// Throws away all rows and makes new ones in the order of members_. Call it after each change to
// members_ or muted_, or the list on screen falls behind what save will write.
void GroupEdit::rebuild_members() {
    for (GroupMemberRow* row : rows_) {
        member_list_->removeWidget(row);
        row->hide();
        row->deleteLater();  // a row may be removing itself from its own button
    }
    rows_.clear();
    std::map<std::int64_t, Operator> ops;
    // One read collects all the members' records. They are copied into a map, so the rows can be
    // built after the callback has returned.
    ui_.app.database().read_table(OPERATORS_FILE, [&](const json& all) {
        for (std::int64_t id : members_) {
            if (const json* op = js::row(all, std::to_string(id))) {
                if (auto record = Operator::from_json(*op)) ops.insert_or_assign(id, *record);
            }
        }
    });
    QWidget* card = members_empty_->parentWidget();
    for (std::int64_t id : members_) {
        // Members missing from the table stay in the list without a row.
        auto op = ops.find(id);
        if (op == ops.end()) continue;
        auto* row =
            new GroupMemberRow(ui_.app.assets(), id, op->second, contains(muted_, id), card);
        // The id is captured by value, not the row: the handler rebuilds the list, which discards
        // the very row that was clicked.
        connect(row->mute_button(), &QPushButton::clicked, this, [this, id] { toggle_mute(id); });
        connect(row->remove_button(), &QPushButton::clicked, this,
                [this, id] { remove_member(id); });
        member_list_->addWidget(row);
        rows_.push_back(row);
    }
    // Both the empty note and the count follow members_, not the rows: with four ids of which one
    // has no operator record, the title says 4 above three rows.
    members_empty_->setVisible(members_.empty());
    members_title_->setText(members_.empty() ? QString("群成员")
                                             : QString("群成员 · %1").arg(members_.size()));
}

void GroupEdit::toggle_mute(std::int64_t operator_id) {
    if (contains(muted_, operator_id)) {
        erase_id(muted_, operator_id);
    } else {
        muted_.push_back(operator_id);
    }
    rebuild_members();
}

void GroupEdit::remove_member(std::int64_t operator_id) {
    erase_id(members_, operator_id);
    // The mute goes too, so muted_ keeps no id of someone who left, and a member added again does
    // not come back muted.
    erase_id(muted_, operator_id);
    rebuild_members();
}

void GroupEdit::open_picker() {
    // The ticks are set anew at each opening, since members may have been removed from the rows
    // since the last time.
    picker_->set_selected_ids(members_);
    picker_->open();
}

void GroupEdit::show_message(const QString& text) {
    // A card of the app's own over the page, never a stock box with an English button.
    show_notice(this, "editorMessage", text);
}

void GroupEdit::save() {
    ChatService& chat = ui_.app.chat();
    // The values are given by position, so their order must match the fields of GroupFields. The
    // lists are copied, and include ids that have no row.
    ChatService::GroupFields fields{ss(name_->text()), members_, muted_, avatar_file(),
                                    ss(rules_->toPlainText())};
    if (create_) {
        // Trimming serves the check alone: a name of mere spaces is refused, while an accepted one
        // is passed on as typed.
        if (name_->text().trimmed().isEmpty()) {
            show_message("群名称不能为空");
            return;
        }
        if (members_.empty()) {
            show_message("群至少需要一名成员");
            return;
        }
        // An empty result means failure. The page then stays open with all that was entered, so
        // the user can try again.
        if (chat.create_group(fields).empty()) {
            show_message("群聊创建失败，请稍后再试");
            return;
        }
        close_page();
        return;
    }
    // An empty list means dissolving, but only if the chat still exists; if it was deleted
    // meanwhile there is nothing to confirm and the page just closes.
    if (members_.empty()) {
        bool exists = false;
        ui_.app.database().read_table(
            CHATS_FILE, [&](const json& chats) { exists = chats.contains(chat_id_); });
        if (!exists) {
            close_page();
            return;
        }
        // The guarded pointer turns null once the dialog is destroyed, so pressing save again
        // while it exists makes no second one. The page stays open behind the question; only a
        // confirmed dissolve goes on to close it.
        if (!confirm_)
            confirm_ = new ConfirmDialog(this, kDissolveQuestion, "解散", [this] { dissolve(); });
        return;
    }
    chat.update_group(chat_id_, fields);  // a group gone meanwhile: nothing is written
    close_page();
}

void GroupEdit::dissolve() {
    // The id and the scene manager are taken into locals because the loop below still needs them
    // after this page has been closed.
    const std::string id = chat_id_;
    ui_.app.chat().delete_group(id);
    SceneManager& scenes = ui_.scenes;
    // Only the page on top may close itself here; if deleting the group has already brought
    // another page to the front, the stack is left alone.
    if (scenes.current_page() != this) return;
    close_page();
    // The group's chat screen below would show a chat that no longer exists.
    for (auto* detail = qobject_cast<ChatDetail*>(scenes.current_page());
         detail && detail->chat_id() == id;
         detail = qobject_cast<ChatDetail*>(scenes.current_page())) {
        // Each pop uncovers the next page, which the loop then checks. It ends at the first page
        // that is not a chat screen of this id, or when there is none.
        scenes.pop_scene();
    }
}

}  // namespace ql
