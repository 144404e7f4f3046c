/*
 * Builds the settings page for one operator, fills it from the stored operator table and writes
 * the edits back on save. The constructor lays out every control first and loads last, because
 * loading writes into those controls and decides whether saving is allowed. The stored activity
 * and the percent shown for it are remembered as a pair, so that an unmoved slider gives back the
 * exact stored value. Saving sends the settings to the chat service first, then a changed lorebook
 * to the card store, and the page closes only if neither step failed.
 */
#include "ui/editors/operator_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_context.h"
#include "chat/chat_service.h"
#include "store/chat_ids.h"
#include "ui/chat/chat_common.h"
#include "ui/editors/editor_form.h"
#include "ui/editors/lorebook_editor.h"
#include "ui/settings/toggle_switch.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "OperatorEdit";
constexpr int kAvatarSize = 64;

// Text loses its private prefix before it is parsed, so "private_12" and "12" both name operator
// 12. Any other JSON type, null included, gives nullopt, and the page then opens in its not-found
// state.
std::optional<std::int64_t> pushed_operator_id(const OperatorEditArgs& args) {
    const json& v = args.operator_id;
    if (v.is_string()) return js::try_int(json(strip_private_prefix(v.get<std::string>())));
    if (v.is_number()) return js::try_int(v);
    return std::nullopt;
}

QPlainTextEdit* prompt_box(QWidget* parent, const char* name, const QString& placeholder) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(190);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the box.
    edit->setTabChangesFocus(true);
    return edit;
}

}  // namespace

OperatorEdit::OperatorEdit(UiContext& ui, const OperatorEditArgs& args, QWidget* parent)
    : StackPage(ui, "编辑干员", parent), id_(pushed_operator_id(args)) {
    setProperty("editorPage", "operator");
    const Assets& assets = ui.app.assets();
    save_ = top_bar()->add_text_button("保存", "saveButton");
    connect(save_, &QPushButton::clicked, this, &OperatorEdit::save);

    form_ = new FormColumn(this);
    FormColumn* form = form_;
    body()->addWidget(form, 1);

    // Who is being edited.
    FormCard* who = form->add_card("");
    auto* head = new QHBoxLayout();
    head->setSpacing(14);
    avatar_ = new AvatarView(kAvatarSize, who);
    avatar_->setObjectName("operatorAvatar");
    head->addWidget(avatar_);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    names->addStretch(1);
    name_ = new ElidedLabel(who, "operatorName");
    names->addWidget(name_);
    id_line_ = plain_label("", who, "hubHint");
    names->addWidget(id_line_);
    names->addStretch(1);
    head->addLayout(names, 1);
    who->rows()->addLayout(head);
    actions_ = new QHBoxLayout();
    actions_->setSpacing(8);
    who->rows()->addLayout(actions_);

    // Behaviour in chats.
    FormCard* behaviour = form->add_card("聊天表现");
    auto* rate_head = new QHBoxLayout();
    rate_head->addWidget(plain_label("活跃度", behaviour, "hubSwitchLabel"), 1);
    activity_label_ = plain_label("", behaviour, "activityLabel");
    rate_head->addWidget(activity_label_);
    behaviour->rows()->addLayout(rate_head);
    activity_ = new QSlider(Qt::Horizontal, behaviour);
    activity_->setObjectName("activitySlider");
    activity_->setRange(0, 100);  // percent
    activity_->setSingleStep(1);
    activity_->setPageStep(10);
    activity_->setAccessibleName("活跃度");
    behaviour->rows()->addWidget(activity_);
    auto* scale = new QHBoxLayout();
    scale->addWidget(plain_label("安静", behaviour, "hubHint"));
    scale->addStretch(1);
    scale->addWidget(plain_label("活跃", behaviour, "hubHint"));
    behaviour->rows()->addLayout(scale);
    behaviour->add_hint("越活跃，在群聊里越先开口，也越常主动找你聊天、回复评论。");
    // Connected before load() runs, so the label already follows the slider when the stored value
    // is set.
    connect(activity_, &QSlider::valueChanged, this, &OperatorEdit::show_activity);
    auto_dynamic_ = new ToggleSwitch();
    auto_dynamic_->setObjectName("autoDynamicSwitch");
    behaviour->add_switch("自动发布动态", "每天在动态里分享自己的近况", auto_dynamic_);

    // The two character prompts.
    FormCard* private_card = form->add_card("私聊人设");
    private_prompt_ =
        prompt_box(private_card, "privatePromptEdit", "私聊时的身份、性格、说话方式和你们的关系");
    private_card->heading()->addWidget(
        paste_button(assets, private_prompt_, private_card, "pastePrivateButton"));
    private_card->rows()->addWidget(private_prompt_);

    FormCard* group_card = form->add_card("群聊人设");
    group_prompt_ = prompt_box(group_card, "groupPromptEdit", "在群里和其他干员相处时的样子");
    group_card->heading()->addWidget(
        paste_button(assets, group_prompt_, group_card, "pasteGroupButton"));
    group_card->rows()->addWidget(group_prompt_);
    // Only the card is made here, which fixes its place at the end of the form. Its content comes
    // from the LorebookEditor that load() creates once the operator is known.
    lore_card_ = form->add_card("设定集");
    form->finish();

    // Must stay after all the controls are made: load() uses them without checking for null.
    load();
    keep_above_keyboard(this, body());
}

// Runs once, from the constructor. Without an id the table is not read at all, and the page takes
// the same path as for an id that has no record.
void OperatorEdit::load() {
    std::optional<Operator> found;
    if (id_) {
        ui_.app.database().read_table(OPERATORS_FILE, [&](const json& ops) {
            // The table is keyed by the id as decimal text, so 12 is looked up as "12". The record
            // is converted inside the callback, and only the resulting Operator is used
            // afterwards.
            if (const json* o = js::find(ops, std::to_string(*id_)))
                found = Operator::from_json(*o);
        });
    }
    found_ = found.has_value();
    save_->setEnabled(found_);
    if (!found_) {
        // The fields stay empty: there is nothing to edit.
        name_->set_full_text("找不到这位干员");
        id_line_->setText("无法保存");
        avatar_->set_image(ui_.app.assets(), kDefaultAvatar, kDefaultAvatar);
        // Taking the slider's present value as the stored one makes active_rate() return the
        // untouched stored_rate_ here, its default of 0.5.
        stored_percent_ = activity_->value();
        activity_label_->setText("—");
        // Disables the cards only; the save button sits in the top bar and was disabled separately
        // above. lorebook_ stays null on this path.
        form_->setEnabled(false);
        return;
    }
    const Operator& op = *found;
    name_->set_full_text(qs(op.name));
    id_line_->setText(QString("干员编号 %1").arg(*id_));
    avatar_->set_image(ui_.app.assets(), avatar_asset(op.avatar_or("avatar_user.png")),
                       kDefaultAvatar);
    stored_rate_ = op.active_rate;
    // The percent is rounded and clamped for the slider while stored_rate_ keeps the raw value:
    // 0.437 shows as 44, and 1.3 would show as 100.
    stored_percent_ = static_cast<int>(std::lround(std::clamp(stored_rate_, 0.0, 1.0) * 100));
    activity_->setValue(stored_percent_);
    // QSlider emits valueChanged only on a real change. A stored rate of 0 leaves the slider where
    // it started, so the label has to be set directly.
    show_activity(stored_percent_);
    // A record that says nothing about automatic posting counts as switched on.
    auto_dynamic_->setChecked(op.auto_dynamic.value_or(true));
    private_prompt_->setPlainText(qs(op.private_prompt));
    group_prompt_->setPlainText(qs(op.group_prompt));
    lorebook_ = new LorebookEditor(lore_card_, ui_.app.cards().lorebook(*id_), op.from_card());
}

void OperatorEdit::show_activity(int percent) {
    activity_label_->setText(QString::number(percent) + "%");
}

// With 0.437 stored and 44 shown, an unmoved slider returns 0.437 and a slider at 45 returns 0.45.
// Moving away and back to 44 also returns 0.437, since only the final position is compared.
double OperatorEdit::active_rate() const {
    if (activity_->value() == stored_percent_) return stored_rate_;
    return activity_->value() / 100.0;
}

void OperatorEdit::save() {
    if (!id_) return;
    ChatService::OperatorSettings s;
    s.active_rate = active_rate();
    s.auto_dynamic = auto_dynamic_->isChecked();
    s.private_prompt = ss(private_prompt_->toPlainText());
    s.group_prompt = ss(group_prompt_->toPlainText());
    // On failure the page stays open with the user's texts still in the fields, and the lorebook
    // is not written either.
    if (!ui_.app.chat().update_operator_settings(*id_, s)) {
        ui_.app.runtime().log().info(kTag,
                                     "OperatorEdit: 干员不存在，未保存: " + std::to_string(*id_));
        return;
    }
    // The settings above are already stored at this point. set_lorebook() runs only when an entry
    // differs from what was loaded; if it fails, the page stays open, and saving again repeats
    // both steps.
    if (lorebook_ && lorebook_->changed() &&
        !ui_.app.cards().set_lorebook(*id_, lorebook_->entries())) {
        show_notice(this, "loreNotSaved", "设定集未能保存，请检查磁盘空间后再试。");
        return;
    }
    close_page();
}

}  // namespace ql
