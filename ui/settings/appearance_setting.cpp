/*
 * Builds two settings pages, one for the colour scheme and the text size, the other a plain list
 * of the window's keys. On the first, a click writes to the SettingService and show_state() brings
 * the widgets in line with what is stored. It runs once at the end of the constructor and again
 * whenever one of the two settings changes, so changes made elsewhere show here too. The list of
 * keys is filled once and has no state to keep.
 */
#include "ui/settings/appearance_setting.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "app/app_context.h"
#include "ui/editors/editor_form.h"
#include "ui/shell/scene_manager.h"
#include "ui/shell/shortcuts.h"
#include "ui/theme/appearance.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

// Checkable, because the scheme buttons show the current choice through their checked state.
// `name` becomes the object name.
QPushButton* chip(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("hubChip", true);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(34);
    return b;
}

}  // namespace

AppearanceSetting::AppearanceSetting(UiContext& ui, QWidget* parent)
    : StackPage(ui, "外观", parent) {
    setProperty("editorPage", "appearance");
    auto* form = new FormColumn(this);
    body()->addWidget(form, 1);

    FormCard* scheme = form->add_card("主题");
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    system_ = chip("跟随系统", "schemeSystem", scheme);
    light_ = chip("浅色", "schemeLight", scheme);
    dark_ = chip("深色", "schemeDark", scheme);
    auto* group = new QButtonGroup(this);
    // Checking one button unchecks the others, so show_state() needs to set only one; a click on
    // the checked button cannot clear it.
    group->setExclusive(true);
    for (QPushButton* b : {system_, light_, dark_}) {
        group->addButton(b);
        chips->addWidget(b, 1);
    }
    scheme->rows()->addLayout(chips);
    scheme->add_hint("跟随系统时，随桌面的深色模式一起切换；桌面没有设置时为浅色。");
    SettingService& settings = ui.app.settings();
    // Connected to clicked and not toggled: setChecked() in show_state() emits toggled, which
    // would write the setting back while it is being shown.
    connect(system_, &QPushButton::clicked, this,
            [&settings] { settings.set(kAppearanceMode, "system"); });
    connect(light_, &QPushButton::clicked, this,
            [&settings] { settings.set(kAppearanceMode, "light"); });
    connect(dark_, &QPushButton::clicked, this,
            [&settings] { settings.set(kAppearanceMode, "dark"); });

    FormCard* size = form->add_card("文字大小");
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    smaller_ = new QPushButton("A−", size);
    smaller_->setObjectName("textSmaller");
    smaller_->setProperty("secondary", true);
    smaller_->setAccessibleName("缩小文字");
    larger_ = new QPushButton("A+", size);
    larger_->setObjectName("textLarger");
    larger_->setProperty("secondary", true);
    larger_->setAccessibleName("放大文字");
    scale_ = plain_label("", size, "textScaleValue");
    scale_->setAlignment(Qt::AlignCenter);
    reset_ = new QPushButton("恢复默认", size);
    reset_->setObjectName("textScaleReset");
    reset_->setProperty("textButton", true);
    row->addWidget(smaller_);
    row->addWidget(scale_, 1);
    row->addWidget(larger_);
    row->addWidget(reset_);
    size->rows()->addLayout(row);
    auto* sample = plain_label("预览：今天的星图校对完了，晚上一起去甲板上看星星吧。", size,
                               "textScaleSample");
    sample->setWordWrap(true);
    size->rows()->addWidget(sample);
    size->add_hint(
        "从桌面的字号开始，可在 85% 到 150% 之间调整。也可以按 Ctrl+= 放大、"
        "Ctrl+- 缩小、Ctrl+0 恢复。");
    // Direction -1 makes the text smaller, 1 larger, and 0 is what the reset button sends. A
    // stored value that is not finite counts as 1.0, so stepping starts from a usable number.
    const auto step = [&settings](int direction) {
        const double now = settings.get(kTextScale);
        settings.set(kTextScale, Appearance::stepped(std::isfinite(now) ? now : 1.0, direction));
    };
    connect(smaller_, &QPushButton::clicked, this, [step] { step(-1); });
    connect(larger_, &QPushButton::clicked, this, [step] { step(1); });
    connect(reset_, &QPushButton::clicked, this, [step] { step(0); });
    form->finish();

    connections_ += settings.settings_changed.connect([this](const std::string& key, const json&) {
        if (key == Appearance::kModeKey || key == Appearance::kTextScaleKey) show_state();
    });
    // The signal reports changes only, so the first state is read here, once all the buttons
    // exist.
    show_state();
}

// Any text other than the two fixed schemes gives the system button, so the result is never null
// after construction.
QPushButton* AppearanceSetting::scheme_button(const std::string& mode) const {
    if (mode == "light") return light_;
    if (mode == "dark") return dark_;
    return system_;
}

void AppearanceSetting::show_state() {
    const SettingService& settings = ui_.app.settings();
    std::string mode = settings.get(kAppearanceMode);
    // An unknown stored value is shown as the system scheme; the setting itself is not rewritten.
    if (mode != "light" && mode != "dark") mode = "system";
    scheme_button(mode)->setChecked(true);
    double scale = settings.get(kTextScale);
    // Must come before the clamp, because NaN fails every comparison and std::clamp would hand it
    // back unchanged.
    if (!std::isfinite(scale)) scale = 1.0;
    scale = std::clamp(scale, Appearance::kMinScale, Appearance::kMaxScale);
    // Rounded and not truncated: 1.15 * 100 is a hair under 115 in floating point and would
    // otherwise show as 114%.
    scale_->setText(QString("%1%").arg(std::lround(scale * 100)));
    // The small margin absorbs rounding errors, so a scale that lands just beside a limit still
    // disables the button there.
    smaller_->setEnabled(scale > Appearance::kMinScale + 1e-6);
    larger_->setEnabled(scale < Appearance::kMaxScale - 1e-6);
}

ShortcutsSetting::ShortcutsSetting(UiContext& ui, QWidget* parent)
    : StackPage(ui, "快捷键", parent) {
    setProperty("editorPage", "shortcuts");
    auto* form = new FormColumn(this);
    body()->addWidget(form, 1);
    FormCard* card = form->add_card("");
    // The rows come from the same call each time the page is built, so a key added to
    // window_shortcuts() appears without a change here.
    for (const ShortcutInfo& s : window_shortcuts()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* action = plain_label(s.action, card, "shortcutAction");
        action->setWordWrap(true);
        auto* keys = plain_label(s.keys, card, "shortcutKeys");
        keys->setAlignment(Qt::AlignCenter);
        row->addWidget(action, 1);
        row->addWidget(keys, 0, Qt::AlignRight | Qt::AlignVCenter);
        card->rows()->addLayout(row);
    }
    card->add_hint("输入法正在输入时，这些按键交给输入法，不会触发快捷键。");
    form->finish();
}

// Both pages are registered by name and built when asked for, with the given parent as their
// owner.
void register_appearance_pages(SceneManager& scenes) {
    scenes.register_page("AppearanceSetting", [](UiContext& ui, QWidget* parent) {
        return new AppearanceSetting(ui, parent);
    });
    scenes.register_page("ShortcutsSetting", [](UiContext& ui, QWidget* parent) {
        return new ShortcutsSetting(ui, parent);
    });
}

}  // namespace ql
