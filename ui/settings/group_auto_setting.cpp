/*
 * Edits the automatic chat settings in one form and picks the operators that post by themselves.
 * The form's controls are filled by load and written back together by save, so closing the page
 * without saving drops those edits. The operator picker takes a separate path: its choice goes to
 * the chat service at once, and the summary is then read again from the database. The summary and
 * the picker's ticks come from the same query, which keeps them in agreement.
 */
#include "ui/settings/group_auto_setting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "chat/chat_service.h"
#include "store/records.h"
#include "ui/chat/chat_common.h"
#include "ui/editors/editor_form.h"
#include "ui/settings/choice_box.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/operator_multi_select.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

// The digits hint merely suggests a keyboard to the input method, and there is no validator. Any
// text can therefore reach the field, and whole_number has to cope with it.
QLineEdit* minutes_field(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setPlaceholderText("分钟");
    return edit;
}

// A labelled field for one half of a row.
QVBoxLayout* labelled(const QString& label, QWidget* field, QWidget* parent) {
    auto* col = new QVBoxLayout();
    col->setSpacing(6);
    col->addWidget(plain_label(label, parent, "hubFieldLabel"));
    col->addWidget(field);
    return col;
}

// The id a row holds, or else the one its key gives.
std::int64_t operator_id_of(const std::string& key, const Operator& op) {
    // An id of 0 counts as not set. If the key yields no integer either, the result is 0.
    if (op.id != 0) return op.id;
    return js::try_int(json(key)).value_or(0);
}

// The operators that post on their own, in the table's order.
std::vector<std::pair<std::string, Operator>> auto_posting(Database& db) {
    // The matches are copied out of the callback so that they outlive the table read. Rows that do
    // not parse are skipped, and so are those with no auto_dynamic value.
    std::vector<std::pair<std::string, Operator>> out;
    db.read_table(OPERATORS_FILE, [&](const json& ops) {
        for (const auto& [key, row] : ops.items()) {
            auto op = Operator::from_json(row);
            if (op && op->auto_dynamic.value_or(false)) out.emplace_back(key, std::move(*op));
        }
    });
    return out;
}

}  // namespace

GroupAutoSetting::GroupAutoSetting(UiContext& ui, QWidget* parent)
    : StackPage(ui, "自动聊天", parent) {
    setProperty("editorPage", "autoChat");
    const Assets& assets = ui.app.assets();
    auto* save_button = top_bar()->add_text_button("保存", "saveButton");
    connect(save_button, &QPushButton::clicked, this, &GroupAutoSetting::save);

    auto* form = new FormColumn(this);
    body()->addWidget(form, 1);

    FormCard* group = form->add_card("群聊");
    auto_group_ = new ToggleSwitch();
    auto_group_->setObjectName("autoGroupSwitch");
    group->add_switch("自动群聊", "每个群隔一段时间会自己聊起来", auto_group_);
    min_ = minutes_field(group, "minIntervalEdit");
    max_ = minutes_field(group, "maxIntervalEdit");
    auto* intervals = new QHBoxLayout();
    intervals->setSpacing(12);
    intervals->addLayout(labelled("最短间隔（分钟）", min_, group), 1);
    intervals->addLayout(labelled("最长间隔（分钟）", max_, group), 1);
    group->rows()->addLayout(intervals);
    interval_error_ = plain_label("", group, "intervalError");
    interval_error_->setProperty("error", true);
    interval_error_->setWordWrap(true);
    interval_error_->hide();
    group->rows()->addWidget(interval_error_);
    group->add_hint("两次自动聊天之间，在最短和最长间隔中随机等待。");
    // textEdited fires for the user's typing and not for setText, so load does not trigger it.
    // Both fields hide the message, since changing either one can put the range right.
    for (QLineEdit* field : {min_, max_})
        connect(field, &QLineEdit::textEdited, interval_error_, &QWidget::hide);

    FormCard* initiative = form->add_card("私聊");
    initiative_ = new ToggleSwitch();
    initiative_->setObjectName("initiativeSwitch");
    initiative->add_switch("干员主动私聊", "每天第一次打开应用时，干员可能先来找你", initiative_);
    multiplier_ = new ChoiceBox(assets, initiative);
    multiplier_->setObjectName("multiplierChoice");
    // The number is stored as item data next to its label; load finds the item by it and save
    // reads it back, so the wording of the label can change freely.
    for (int n = 1; n <= 3; ++n) multiplier_->addItem(QString("%1倍").arg(n), n);
    auto* mult_row = new QHBoxLayout();
    mult_row->addWidget(plain_label("主动频率", initiative, "hubSwitchLabel"), 1);
    mult_row->addWidget(multiplier_);
    multiplier_->setMinimumWidth(120);
    initiative->rows()->addLayout(mult_row);

    FormCard* feed = form->add_card("动态");
    // The whole row is one button with labels laid out inside it. Those children let mouse events
    // through, otherwise a press on the text or the chevron would not reach the button.
    auto_dynamic_ = new QPushButton(feed);
    auto_dynamic_->setObjectName("autoDynamicButton");
    auto_dynamic_->setProperty("editorPick", true);
    auto_dynamic_->setCursor(Qt::PointingHandCursor);
    auto_dynamic_->setFocusPolicy(Qt::NoFocus);
    auto_dynamic_->setMinimumHeight(52);
    auto* pick_row = new QHBoxLayout(auto_dynamic_);
    pick_row->setContentsMargins(14, 8, 10, 8);
    pick_row->setSpacing(8);
    auto* pick_text = new QVBoxLayout();
    pick_text->setSpacing(2);
    auto* pick_label = plain_label("自动发布动态的干员", auto_dynamic_, "hubSwitchLabel");
    pick_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    pick_text->addWidget(pick_label);
    summary_ = new ElidedLabel(auto_dynamic_, "autoDynamicSummary");
    summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pick_text->addWidget(summary_);
    pick_row->addLayout(pick_text, 1);
    auto* chevron = new QLabel(auto_dynamic_);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setPixmap(themed_icon(assets, "chevron_right").pixmap(QSize(16, 16)));
    pick_row->addWidget(chevron);
    feed->rows()->addWidget(auto_dynamic_);
    feed->add_hint("选好后立即生效，不需要保存。");
    connect(auto_dynamic_, &QPushButton::clicked, this,
            &GroupAutoSetting::open_auto_dynamic_picker);

    FormCard* look = form->add_card("聊天背景");
    night_ = new ToggleSwitch();
    night_->setObjectName("nightSwitch");
    look->add_switch("夜间模式", "聊天界面换成夜空背景", night_);
    form->finish();

    // One picker is kept for the life of the page; open_auto_dynamic_picker sets its ticks afresh
    // before each opening.
    picker_ = new OperatorMultiSelect(ui.app, this, "自动发布动态");
    connect(picker_, &OperatorMultiSelect::operators_selected, this,
            [this](const std::vector<std::int64_t>& ids) {
                // Stored first, then shown: show_auto_dynamic reads the database, so the other
                // order would display the previous choice.
                ui_.app.chat().set_auto_dynamic_operators(ids);
                show_auto_dynamic();
            });

    // Runs after the controls are built, because it writes to them without null checks.
    load();
    keep_above_keyboard(this, body());
}

void GroupAutoSetting::load() {
    const AutoChatSettings s = ui_.app.settings().auto_chat_settings();
    auto_group_->setChecked(s.auto_group_chat);
    min_->setText(QString::number(s.group_chat_min_interval));
    max_->setText(QString::number(s.group_chat_max_interval));
    initiative_->setChecked(s.private_initiative_enabled);
    const int index = multiplier_->findData(static_cast<int>(s.private_initiative_multiplier));
    // findData returns -1 for a stored multiplier that is not on offer, and the box then falls
    // back to its first entry, 1倍.
    multiplier_->setCurrentIndex(std::max(index, 0));
    night_->setChecked(s.night_mode_enabled);
    show_auto_dynamic();
}

// Reads the number at the start of the text and ignores what follows: "15分钟" gives 15, "1.5" gives
// 1, "１２" gives 12 and "abc" gives 0. The result lies within plus or minus 2147483647, so
// "99999999999" gives 2147483647.
std::int64_t GroupAutoSetting::whole_number(const QString& text) {
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?[0-9]+)"));
    // Full-width digits, as a Chinese input method may type them, count as digits.
    const QRegularExpressionMatch m = leading.match(text.normalized(QString::NormalizationForm_KC));
    if (!m.hasMatch()) return 0;
    // More digits than minutes could ever need read as the largest number the field holds.
    bool ok = false;
    const qlonglong n = m.captured(1).toLongLong(&ok);
    constexpr qlonglong kMax = std::numeric_limits<std::int32_t>::max();
    // A number too long for 64 bits leaves no usable value in n, so the sign is taken from the
    // text to choose which end of the range to return.
    if (!ok) return m.captured(1).startsWith('-') ? -kMax : kMax;
    return std::clamp(n, -kMax, kMax);
}

std::vector<std::int64_t> GroupAutoSetting::auto_dynamic_ids() const {
    std::vector<std::int64_t> ids;
    for (const auto& [key, op] : auto_posting(ui_.app.database())) {
        ids.push_back(operator_id_of(key, op));
    }
    return ids;
}

// Names up to three operators. With more, the first three are followed by the total, not the
// remainder: five operators read as three names and "等 5 位".
void GroupAutoSetting::show_auto_dynamic() {
    QStringList names;
    const auto posting = auto_posting(ui_.app.database());
    const std::size_t count = posting.size();
    for (std::size_t i = 0; i < count && i < 3; ++i) {
        const std::string& name = posting[i].second.name;
        names << qs_isolated(name.empty() ? std::string("未知") : name);
    }
    if (count == 0) {
        summary_->set_full_text("还没有干员自动发布动态");
    } else if (count <= 3) {
        summary_->set_full_text(names.join("、"));
    } else {
        summary_->set_full_text(names.join("、") + QString(" 等 %1 位").arg(count));
    }
}

void GroupAutoSetting::open_auto_dynamic_picker() {
    // The ids are queried on every opening, so the ticks match what is stored now, whatever was
    // ticked when the picker was last closed.
    picker_->set_selected_ids(auto_dynamic_ids());
    picker_->open();
}

// Compares the numbers as whole_number reads them, not the raw text. Equal intervals pass, so 10
// and 10 give a fixed wait. On refusal nothing is written and the page stays open, with the
// shortest interval selected for retyping.
void GroupAutoSetting::save() {
    // Refused where it is typed: a shortest wait above the longest means nothing.
    if (whole_number(min_->text()) > whole_number(max_->text())) {
        interval_error_->setText("最短间隔不能比最长间隔长，请改一下再保存。");
        interval_error_->show();
        min_->setFocus();
        min_->selectAll();
        return;
    }
    AutoChatSettings s;
    s.auto_group_chat = auto_group_->isChecked();
    // Converted by the same function as in the check above, so the numbers stored are exactly the
    // ones that were compared.
    s.group_chat_min_interval = whole_number(min_->text());
    s.group_chat_max_interval = whole_number(max_->text());
    s.private_initiative_enabled = initiative_->isChecked();
    s.private_initiative_multiplier = multiplier_->currentData().toInt();
    s.night_mode_enabled = night_->isChecked();
    ui_.app.settings().set_auto_chat_settings(s);
    // Comes last, after the controls have been read and the settings handed over.
    close_page();
}

void register_group_auto_setting(SceneManager& scenes) {
    // The page is built when the scene manager calls this function, and the parent passed in then
    // owns it.
    scenes.register_page("GroupAutoSetting", [](UiContext& ui, QWidget* parent) {
        return new GroupAutoSetting(ui, parent);
    });
}

}  // namespace ql
