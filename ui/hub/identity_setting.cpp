/*
 * Builds the profile form, fills it once from the stored identity and writes everything back in
 * one call when 保存 is pressed. The avatar choice lives in index_, which step_avatar moves and
 * show_avatar draws, while the texts stay in their widgets until save reads them. The back button
 * closes the page without going through save, so the edits are dropped. A change of the on-screen
 * keyboard's rectangle runs fit_keyboard, which adds or removes room below the scroll area.
 */
#include "ui/hub/identity_setting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr int kPreviewSize = 104;

// The label takes all spare width of its line, which pushes trailing to the right end. Both
// widgets become children of the new block through its layout, whatever parent they were created
// with.
QWidget* field_block(const QString& label, QWidget* field, QWidget* parent,
                     QWidget* trailing = nullptr) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout();
    head->addWidget(plain_label(label, block, "hubFieldLabel"), 1);
    if (trailing) head->addWidget(trailing);
    layout->addLayout(head);
    layout->addWidget(field);
    return block;
}

}  // namespace

IdentitySetting::IdentitySetting(UiContext& ui, QWidget* parent)
    : StackPage(ui, "身份设置", parent) {
    setProperty("hubPage", "identity");
    const Assets& assets = ui.app.assets();
    auto* save_button = top_bar()->add_text_button("保存", "saveButton");
    connect(save_button, &QPushButton::clicked, this, &IdentitySetting::save);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget below hands it to the scroll area, which owns it from
    // then on.
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 18, 16, 18);
    layout->setSpacing(14);

    // The avatar chooser: a round preview between previous and next.
    auto* chooser = new QWidget(content);
    chooser->setObjectName("hubGroup");
    chooser->setAttribute(Qt::WA_StyledBackground, true);
    auto* chooser_layout = new QVBoxLayout(chooser);
    chooser_layout->setContentsMargins(16, 18, 16, 14);
    chooser_layout->setSpacing(10);
    auto* row = new QHBoxLayout();
    auto* prev = round_icon_button(assets, "back", "prevAvatarButton", "上一个头像", chooser);
    auto* next =
        round_icon_button(assets, "chevron_right", "nextAvatarButton", "下一个头像", chooser);
    preview_ = new AvatarView(kPreviewSize, chooser);
    preview_->setObjectName("identityPreview");
    // Equal stretches at both ends keep the buttons and the preview centred at any width.
    row->addStretch(1);
    row->addWidget(prev);
    row->addSpacing(18);
    row->addWidget(preview_);
    row->addSpacing(18);
    row->addWidget(next);
    row->addStretch(1);
    chooser_layout->addLayout(row);
    index_label_ = plain_label("", chooser, "identityAvatarIndex");
    index_label_->setAlignment(Qt::AlignCenter);
    chooser_layout->addWidget(index_label_);
    layout->addWidget(chooser);
    connect(prev, &QPushButton::clicked, this, [this] { step_avatar(-1); });
    connect(next, &QPushButton::clicked, this, [this] { step_avatar(1); });
    connect(preview_, &AvatarView::clicked, this, [this] { step_avatar(1); });

    // The text fields.
    auto* fields = new QWidget(content);
    fields->setObjectName("hubGroup");
    fields->setAttribute(Qt::WA_StyledBackground, true);
    auto* fields_layout = new QVBoxLayout(fields);
    fields_layout->setContentsMargins(16, 16, 16, 16);
    fields_layout->setSpacing(14);
    nickname_ = new QLineEdit(fields);
    nickname_->setObjectName("nicknameEdit");
    nickname_->setPlaceholderText("船员们怎么称呼你");
    gender_ = new QLineEdit(fields);
    gender_->setObjectName("genderEdit");
    gender_->setPlaceholderText("例如：男、女、保密");
    bio_ = new QPlainTextEdit(fields);
    bio_->setObjectName("bioEdit");
    bio_->setPlaceholderText("介绍一下自己，船员们聊天时会记得");
    bio_->setMinimumHeight(140);
    auto* paste = new QPushButton(fields);
    paste->setObjectName("pasteBioButton");
    paste->setProperty("hubPaste", true);
    paste->setIcon(themed_icon(assets, "paste"));
    paste->setIconSize(QSize(16, 16));
    paste->setText("粘贴");
    // Pressing the button must not take the focus from the field being edited.
    paste->setFocusPolicy(Qt::NoFocus);
    connect(paste, &QPushButton::clicked, this, &IdentitySetting::paste_bio);
    fields_layout->addWidget(field_block("昵称", nickname_, fields));
    fields_layout->addWidget(field_block("性别", gender_, fields));
    fields_layout->addWidget(field_block("自我介绍", bio_, fields, paste));
    layout->addWidget(fields);
    layout->addStretch(1);
    scroll_->setWidget(content);
    body()->addWidget(scroll_, 1);

    // 1. The profile as stored; an avatar outside the five selects the first.
    const UserIdentity profile = ui.app.user().get_identity();
    nickname_->setText(qs(profile.nickname));
    gender_->setText(qs(profile.gender));
    bio_->setPlainText(qs(profile.bio));
    // Saving from the fallback state replaces the unknown stored name with the first avatar. A
    // known name gives its position: "avatar_user_3.png" selects index 2, shown as 3 / 5.
    index_ = 0;
    for (std::size_t i = 0; i < kAvatars.size(); ++i) {
        if (kAvatars[i] == profile.avatar) index_ = static_cast<int>(i);
    }
    show_avatar();

    // 6. The on-screen keyboard must not cover the field being typed in.
    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            &IdentitySetting::fit_keyboard);
}

// Steps round in a circle. The remainder of a negative number is negative in C++, so n is added
// and the remainder taken again: from 0 back by one, -1 % 5 is -1, plus 5 is 4, the last avatar;
// from 4 forward, 5 % 5 is 0, the first. The result is within 0 to 4, which show_avatar and save
// rely on when they index kAvatars without a check.
void IdentitySetting::step_avatar(int delta) {
    const int n = static_cast<int>(kAvatars.size());
    index_ = ((index_ + delta) % n + n) % n;
    show_avatar();
}

// Must run after every change of index_, as the preview and the label don't follow it by
// themselves. The label counts from 1, so index 0 reads 1 / 5.
void IdentitySetting::show_avatar() {
    preview_->set_image(ui_.app.assets(),
                        "assets/avatars/" + std::string(kAvatars[static_cast<std::size_t>(index_)]),
                        "assets/avatars/avatar_user.png");
    index_label_->setText(QString("%1 / %2").arg(index_ + 1).arg(kAvatars.size()));
}

// Replaces the whole text instead of inserting at the cursor, and the undo history goes with it. A
// clipboard without text, such as one holding an image, leaves the field as it is.
void IdentitySetting::paste_bio() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) bio_->setPlainText(text);
}

// The braces fill the identity by position: nickname, gender, self-description, avatar file name.
// All four are strings, so a swapped pair would still compile.
void IdentitySetting::save() {
    // Exactly as typed: an empty nickname is a choice too.
    ui_.app.user().set_identity({ss(nickname_->text()), ss(gender_->text()),
                                 ss(bio_->toPlainText()),
                                 std::string(kAvatars[static_cast<std::size_t>(index_)])});
    // Comes after storing: whoever opened this page through push_and_watch is called once it is
    // destroyed, and must find the new profile by then.
    close_page();
}

// Turns the keyboard's share of the screen into the same share of this page: a keyboard 400 high
// on a screen of 1000 takes 40%, so a page 800 high gets a bottom margin of 320. A hidden keyboard
// leaves lift at 0, which removes an earlier margin.
void IdentitySetting::fit_keyboard() {
    const QInputMethod* im = QGuiApplication::inputMethod();
    int lift = 0;
    if (im->isVisible()) {
        const QRectF kb = im->keyboardRectangle();
        const QScreen* s = screen();
        // Without a screen the height stays 0 and the check below skips the division.
        const qreal screen_h = s ? s->geometry().height() : 0;
        if (screen_h > 0 && kb.height() > 0) {
            lift = static_cast<int>(kb.height() / screen_h * height());
        }
    }
    body()->setContentsMargins(0, 0, 0, lift);
}

void register_hub_pages(SceneManager& scenes) {
    scenes.register_page("IdentitySetting", [](UiContext& ui, QWidget* parent) {
        return new IdentitySetting(ui, parent);
    });
}

}  // namespace ql
