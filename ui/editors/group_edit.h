#pragma once

// Creates a group chat or edits one: name, avatar (one of five crests), members with their
// mutes, and the group's rules. Opened to create a group or to edit the one of a chat id (see
// GroupEditArgs). Only a working copy is kept until save. Saving an
// existing group with nobody left in it dissolves the group, its messages included, once the
// user confirms; its chat screen, if it lies right below, closes with the editor.

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"
#include "ui/chat/chat_overlays.h"
#include "ui/hub/stack_page.h"
#include "ui/shell/scene_args.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class Assets;
class AvatarView;
class ElidedLabel;
class OperatorMultiSelect;

// A member of the list: avatar, name, the mute button ("禁言" / "解禁") and "删除".
class GroupMemberRow final : public QWidget {
    Q_OBJECT
public:
    GroupMemberRow(const Assets& assets, std::int64_t operator_id, const Operator& op, bool muted,
                   QWidget* parent);
    [[nodiscard]] std::int64_t operator_id() const { return id_; }
    [[nodiscard]] QString name() const;
    [[nodiscard]] QPushButton* mute_button() const { return mute_; }
    [[nodiscard]] QPushButton* remove_button() const { return remove_; }

private:
    std::int64_t id_;
    ElidedLabel* name_;
    QPushButton* mute_;
    QPushButton* remove_;
};

class GroupEdit final : public StackPage {
    Q_OBJECT
public:
    static constexpr std::array<std::string_view, 5> kAvatars = {
        "group_avatar_1.png", "group_avatar_2.png", "group_avatar_3.png", "group_avatar_4.png",
        "group_avatar_5.png"};

    GroupEdit(UiContext& ui, const GroupEditArgs& args, QWidget* parent);

    [[nodiscard]] bool create_mode() const { return create_; }
    [[nodiscard]] const std::string& chat_id() const { return chat_id_; }
    [[nodiscard]] const std::vector<std::int64_t>& members() const { return members_; }
    [[nodiscard]] const std::vector<std::int64_t>& muted() const { return muted_; }
    [[nodiscard]] int avatar_index() const { return avatar_index_; }
    [[nodiscard]] std::string avatar_file() const;

    void step_avatar(int delta);
    void toggle_mute(std::int64_t operator_id);
    void remove_member(std::int64_t operator_id);
    // The picker, with the current members ticked; its choice replaces the members and clears
    // every mute.
    void open_picker();
    void save();

    [[nodiscard]] QLineEdit* name_edit() const { return name_; }
    [[nodiscard]] QPlainTextEdit* rules_edit() const { return rules_; }
    [[nodiscard]] QPushButton* save_button() const { return save_; }
    [[nodiscard]] QPushButton* add_member_button() const { return add_; }
    [[nodiscard]] AvatarView* preview() const { return preview_; }
    [[nodiscard]] OperatorMultiSelect* picker() const { return picker_; }
    [[nodiscard]] const std::vector<GroupMemberRow*>& member_rows() const { return rows_; }
    [[nodiscard]] ConfirmDialog* confirmation() const { return confirm_; }

private:
    void load_record();
    void show_avatar();
    void rebuild_members();
    void show_message(const QString& text);
    void dissolve();

    bool create_ = true;
    std::string chat_id_;
    std::vector<std::int64_t> members_;
    std::vector<std::int64_t> muted_;
    int avatar_index_ = 0;

    QLineEdit* name_ = nullptr;
    QPlainTextEdit* rules_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* add_ = nullptr;
    AvatarView* preview_ = nullptr;
    QLabel* avatar_count_ = nullptr;
    QLabel* members_title_ = nullptr;
    QLabel* members_empty_ = nullptr;
    QVBoxLayout* member_list_ = nullptr;
    std::vector<GroupMemberRow*> rows_;
    OperatorMultiSelect* picker_ = nullptr;
    QPointer<ConfirmDialog> confirm_;
};

}  // namespace ql
