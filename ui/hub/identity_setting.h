/*
 * Declares the profile form as a stack page: the widgets hold the unsaved texts and index_ the
 * unsaved avatar choice, until save combines them.
 */
#pragma once

#include <array>
#include <string_view>

#include "ui/hub/stack_page.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace ql {

class AvatarView;

// Edits the user's profile: nickname, gender, self-description and avatar. Nothing is stored
// until save.
class IdentitySetting : public StackPage {
    Q_OBJECT
public:
    // The order here is the order of stepping. The profile stores the file name, not the index, so
    // reordering keeps saved choices, while renaming a file sends profiles that use it back to the
    // first avatar.
    static constexpr std::array<std::string_view, 5> kAvatars = {
        "avatar_user_1.png", "avatar_user_2.png", "avatar_user_3.png", "avatar_user_4.png",
        "avatar_user_5.png"};

    IdentitySetting(UiContext& ui, QWidget* parent);

    [[nodiscard]] int avatar_index() const { return index_; }
    void step_avatar(int delta);
    void paste_bio();
    void save();

    QLineEdit* nickname_edit() const { return nickname_; }
    QLineEdit* gender_edit() const { return gender_; }
    QPlainTextEdit* bio_edit() const { return bio_; }
    AvatarView* preview() const { return preview_; }

private:
    void show_avatar();
    void fit_keyboard();

    QScrollArea* scroll_;
    QLineEdit* nickname_;
    QLineEdit* gender_;
    QPlainTextEdit* bio_;
    AvatarView* preview_;
    QLabel* index_label_;
    // Position in kAvatars, kept within its bounds by step_avatar.
    int index_ = 0;
};

}  // namespace ql
