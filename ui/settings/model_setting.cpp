/*
 * Builds the model settings page, three tabs of cards made from the small row helpers in
 * setting_rows, and moves values between the widgets and the settings service. The constructor
 * builds all the tabs first, then load() fills them, and save() writes them back and closes the
 * page. The chat and news tabs each drive a ProviderChoice, which decides from the chosen provider
 * which rows show and what the model and address fields hold. Connection tests and voice cloning
 * answer later through callbacks, which find their widgets by pointer. The tests use what is
 * typed, saved or not, while cloning uses the saved key.
 */
#include "ui/settings/model_setting.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "ui/pages.h"
#include "ui/settings/choice_box.h"
#include "ui/settings/data_setting.h"
#include "ui/settings/group_auto_setting.h"
#include "ui/settings/picture_switch.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/speech_input_card.h"
#include "ui/settings/toggle_switch.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

// clone_finished() puts this label back after kCloningLabel has replaced it, so both the first and
// the restored text come from one constant.
constexpr const char* kCloneLabel = "一键复刻薇琳音色";
constexpr const char* kCloningLabel = "克隆中...";

// Makes the object names of rows that exist once per tab: "chat" and "Provider" give
// "chatProvider", "news" gives "newsProvider".
QString name_of(const char* prefix, const char* part) { return QString(prefix) + part; }

std::string trimmed(const QString& text) { return ss(text.trimmed()); }

}  // namespace

namespace setting_rows {

// A white card with a heading, holding rows.
QVBoxLayout* add_card(QVBoxLayout* page, QWidget* parent, const QString& title,
                      QWidget** card_out) {
    // The caller adds rows to the returned layout and needs card_out as the parent for their
    // widgets; it may be null when the card itself is of no interest.
    auto* card = new QWidget(parent);
    card->setObjectName("hubGroup");
    // Lets a plain QWidget paint the background that the style sheet gives it under its object
    // name.
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(plain_label(title, card, "hubCardTitle"));
    page->addWidget(card);
    if (card_out) *card_out = card;
    return layout;
}

// A labelled field: the label above, the field with its buttons below.
QWidget* field_row(const QString& label, QWidget* field, QWidget* parent,
                   std::initializer_list<QWidget*> buttons) {
    // The row takes over the field and its buttons as children, whatever parent they were made
    // with. Hiding the row therefore hides label, field and buttons together, which ProviderChoice
    // relies on.
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plain_label(label, row, "hubFieldLabel"));
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    line->addWidget(field, 1);
    for (QWidget* b : buttons) line->addWidget(b);
    layout->addLayout(line);
    return row;
}

// A switch with its label and a hint below the label.
QWidget* switch_row(const QString& label, const QString& hint, ToggleSwitch* toggle,
                    QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(plain_label(label, row, "hubSwitchLabel"));
    // With an empty hint no label is made at all, so a search for "hubHint" in such a row finds
    // nothing.
    if (!hint.isEmpty()) {
        auto* h = plain_label(hint, row, "hubHint");
        h->setWordWrap(true);
        text->addWidget(h);
    }
    layout->addLayout(text, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    // Callers create the switch without a parent; from here the row owns it and deletes it.
    toggle->setParent(row);
    toggle->setAccessibleName(label);
    return row;
}

// The name is set here because paste_button() and secret_field() derive the names of their own
// parts from it.
QLineEdit* line_edit(QWidget* parent, const QString& name, const QString& placeholder) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Paste: the clipboard's text replaces the field's, unless the clipboard holds none.
QPushButton* paste_button(const Assets& assets, QLineEdit* target, QWidget* parent) {
    auto* b = new QPushButton(parent);
    // Needs a target that already has its object name: "chatApiKey" gives "chatApiKeyPaste".
    b->setObjectName(target->objectName() + "Paste");
    b->setProperty("hubPaste", true);
    b->setIcon(themed_icon(assets, "paste"));
    b->setIconSize(QSize(16, 16));
    b->setText("粘贴");
    b->setToolTip("粘贴剪贴板内容");
    // The button takes no keyboard focus, so clicking it does not move the focus out of the field
    // being edited.
    b->setFocusPolicy(Qt::NoFocus);
    // The target is the context object, so the connection ends with the field and the lambda
    // cannot run on a deleted one.
    QObject::connect(b, &QPushButton::clicked, target, [target] {
        const QString text = QGuiApplication::clipboard()->text();
        if (!text.isEmpty()) target->setText(text);
    });
    return b;
}

// A key field: masked, with an eye at its end that shows the key while the user checks it.
QLineEdit* secret_field(const Assets& assets, QWidget* parent, const QString& name,
                        const QString& placeholder) {
    auto* edit = line_edit(parent, name, placeholder);
    edit->setEchoMode(QLineEdit::Password);
    // The hints ask input methods not to suggest, capitalise or remember what is typed, since a
    // key must be entered exactly and kept out of word prediction.
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    const QIcon show = themed_icon(assets, "eye");
    const QIcon hide = themed_icon(assets, "eye_off");
    QAction* eye = edit->addAction(show, QLineEdit::TrailingPosition);
    eye->setObjectName(name + "Eye");
    eye->setCheckable(true);
    eye->setToolTip("显示密钥");
    // The icon and tooltip name what the next click does: while the key is visible the action
    // shows "eye_off" and offers to hide it. The icons are captured by value, as the locals are
    // gone when this runs.
    QObject::connect(eye, &QAction::toggled, edit, [edit, eye, show, hide](bool reveal) {
        edit->setEchoMode(reveal ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(reveal ? hide : show);
        eye->setToolTip(reveal ? "隐藏密钥" : "显示密钥");
    });
    return edit;
}

// The result label starts hidden and takes no room until test_finished() shows it. The prefix
// keeps the names apart: "chat" gives "chatTestButton" and "chatTestResult".
TestRow test_row(QWidget* parent, const QString& prefix) {
    TestRow t;
    t.row = new QWidget(parent);
    auto* layout = new QVBoxLayout(t.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    t.button = new QPushButton("测试连接", t.row);
    t.button->setObjectName(prefix + "TestButton");
    t.button->setProperty("secondary", true);
    t.button->setMinimumHeight(40);
    t.button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(t.button);
    t.result = plain_label("", t.row, "hubHint");
    t.result->setObjectName(prefix + "TestResult");
    t.result->setWordWrap(true);
    t.result->hide();
    layout->addWidget(t.result);
    return t;
}

// The disabled button doubles as the mark of a running test: the test methods return at once when
// they find it disabled. Each start must therefore be followed by test_finished(), or the button
// stays dead. An older result is hidden so that it isn't taken for the new one.
void test_started(const TestRow& row) {
    row.button->setEnabled(false);
    row.button->setText("正在测试…");
    row.result->hide();
}

// Undoes test_started() for success and failure alike. Only the button and the result label are
// used, so callers may leave row.row null.
void test_finished(const TestRow& row, const QString& text, bool error) {
    row.button->setEnabled(true);
    row.button->setText("测试连接");
    row.result->setText(text);
    row.result->setProperty("error", error);
    // The property picks the error colour of the theme.
    row.result->style()->unpolish(row.result);
    // Changing a property does not restyle a widget that has been polished already. Taking the
    // style off and putting it on again makes the style sheet read the new value; without it a
    // success could keep the colour of an earlier failure.
    row.result->style()->polish(row.result);
    row.result->show();
}

// The caller connects the click; the button takes no focus, so pressing it leaves the keyboard
// where it was.
QPushButton* text_button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("textButton", true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Returned hidden, with no text and with the retry button unconnected: the caller sets the text,
// connects the retry and shows the box when something fails.
FailureLine failure_line(QWidget* parent, const char* retry_name) {
    FailureLine f;
    f.box = new QWidget(parent);
    f.box->setObjectName("backupFailure");
    f.box->setAttribute(Qt::WA_StyledBackground, true);
    auto* line = new QHBoxLayout(f.box);
    line->setContentsMargins(12, 10, 8, 10);
    line->setSpacing(8);
    f.text = plain_label("", f.box, "backupFailureText");
    f.text->setWordWrap(true);
    line->addWidget(f.text, 1);
    f.retry = text_button("重试", retry_name, f.box);
    line->addWidget(f.retry, 0, Qt::AlignVCenter);
    f.box->hide();
    return f;
}

}  // namespace setting_rows

using namespace setting_rows;

namespace {

// The scroll area has no parent yet; adding it to the tab widget gives it one. Content and layout
// go back through the pointers, so neither may be null.
QScrollArea* tab_scroll(QWidget** content, QVBoxLayout** layout) {
    auto* scroll = new QScrollArea();
    // The content follows the width of the view, so with the horizontal bar off long hints wrap
    // instead of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    *content = new QWidget();
    *layout = new QVBoxLayout(*content);
    (*layout)->setContentsMargins(16, 14, 16, 20);
    (*layout)->setSpacing(12);
    // Comes after the layout is in place, so the scroll area can size the content from it; the
    // scroll area also becomes its owner.
    scroll->setWidget(*content);
    return scroll;
}

}  // namespace

// ------------------------------------------------------------------ provider choice

bool ProviderChoice::custom_provider() const { return provider->currentText() == qs(kCustomEntry); }

// Compares the text shown, so the label in the catalog must stay identical to kLocalEntry.
bool ProviderChoice::local_provider() const { return provider->currentText() == qs(kLocalEntry); }

// Replaces the list with the server's while keeping the user's choice. With "a" and "b" from the
// server and "c" chosen, the box becomes "a", "b", "c", "自填" and stays on "c"; with "自填" chosen it
// moves to "a".
void ProviderChoice::set_models(const std::vector<std::string>& models) {
    const QString chosen = model->currentText();
    // Clearing and refilling would otherwise send an index change for each intermediate state; the
    // row is updated once, at the end.
    const QSignalBlocker block(model);
    model->clear();
    for (const auto& m : models) model->addItem(qs(m));
    // A chosen model that the server doesn't list is added back, so a new list never silently
    // changes what save() would store.
    if (!chosen.isEmpty() && chosen != qs(kCustomEntry) && model->findText(chosen) < 0)
        model->addItem(chosen);
    model->addItem(qs(kCustomEntry));
    // The entry "自填" (all there was before the list came) gives way to the server's first.
    const int keep = chosen != qs(kCustomEntry) ? model->findText(chosen) : -1;
    model->setCurrentIndex(keep >= 0 ? keep : 0);
    update_custom_model_row();
}

bool ProviderChoice::custom_model_entry() const { return model->currentText() == qs(kCustomEntry); }

std::string ProviderChoice::provider_label() const { return ss(provider->currentText()); }

// Brings the rows in line with the provider at this index: keeps the typed address, puts in the
// one for the new kind, refills the models and shows or hides the rows. It runs on each change of
// the provider box and from load(). An index outside the catalog, such as the -1 of an empty box,
// changes nothing.
void ProviderChoice::choose_provider(int index) {
    if (index < 0 || index >= static_cast<int>(catalog->size())) return;
    const ProviderModels& p = (*catalog)[static_cast<std::size_t>(index)];
    const bool custom = p.label == kCustomEntry;
    const bool local = p.label == kLocalEntry;
    // One field, two stored addresses: what the user typed for the other kind is kept.
    if (base_row->isVisible() || custom || local) {
        // base_kind still names the provider being left, so the text goes to that kind's address.
        // Going from "自填" to "本地模型" puts the typed text into custom_base before the field changes
        // to the local address. Coming from a listed provider base_kind is empty and nothing is
        // kept.
        const QString typed = base_url->text().trimmed();
        if (base_kind == kLocalEntry) local_base = ss(typed);
        if (base_kind == kCustomEntry) custom_base = ss(typed);
    }
    // Must follow the lines above, which need the old kind. It is empty for listed providers,
    // whose address the user does not type.
    base_kind = local ? std::string(kLocalEntry) : custom ? std::string(kCustomEntry) : "";
    // With no local address stored, the field shows the default one, which can be used or edited
    // as it is.
    if (local)
        base_url->setText(qs(local_base.empty() ? std::string(LOCAL_DEFAULT_BASE) : local_base));
    if (!local) base_url->setText(qs(custom_base));
    {
        // Blocked so that listeners don't see the list half filled. For "自填" the list stays empty,
        // as the model is typed; for "本地模型" it holds just "自填" until load() or the server adds
        // names.
        const QSignalBlocker block(model);
        model->clear();
        if (!custom) {
            for (const auto& m : p.models) model->addItem(qs(m));
            model->addItem(qs(kCustomEntry));
            model->setCurrentIndex(0);
        }
    }
    model_row->setVisible(!custom);
    base_row->setVisible(custom || local);
    base_hint->setText(local ? "本机服务的地址，填到 /v1 为止；不需要密钥。模型列表从服务读取。"
                             : "填到 /v1 为止，例如 https://api.example.com/v1；"
                               "也可以填完整的 …/v1/chat/completions。");
    update_custom_model_row();
}

// Both tests are needed: with the provider "自填" the model box is empty, so its text can't match
// the entry, yet the name must still be typed.
void ProviderChoice::update_custom_model_row() {
    custom_model_row->setVisible(custom_provider() || custom_model_entry());
}

// Shows a stored choice. Both addresses are set first because choose_provider() fills the field
// from them. A provider label not in the catalog falls back to the first entry, DeepSeek for chat.
void ProviderChoice::load(const std::string& provider_label, const std::string& model_name,
                          const std::string& base, const std::string& local) {
    custom_base = base;
    local_base = local;
    int index = provider->findText(qs(provider_label));
    if (index < 0) index = 0;
    {
        // choose_provider() is called by hand below, so it runs once, and also when the index
        // stays the same and the box would send no signal.
        const QSignalBlocker block(provider);
        provider->setCurrentIndex(index);
    }
    // Without this, choose_provider() could take the field's old text for a typed address and
    // write it over the one just loaded.
    base_kind.clear();
    choose_provider(index);
    if (local_provider()) {
        // The stored model until the server's list arrives.
        {
            const QSignalBlocker block(model);
            // The catalog has no models for a local server, so the stored name becomes the only
            // one besides "自填". With no stored name "自填" is at index 0, gets selected and opens
            // the row for typing.
            model->clear();
            if (!model_name.empty()) model->addItem(qs(model_name));
            model->addItem(qs(kCustomEntry));
            model->setCurrentIndex(0);
        }
        update_custom_model_row();
        return;
    }
    if (custom_provider()) {
        custom_model->setText(qs(model_name));
        return;
    }
    // Looks the stored name up in the list. For DeepSeek, "deepseek-coder" is found at 1;
    // "my-model" is not found, so the last of the three entries, index 2, is selected and the name
    // goes into the text field. This relies on choose_provider() putting "自填" last.
    int m = model->findText(qs(model_name));
    if (m < 0 || model->itemText(m) == qs(kCustomEntry)) {
        // A model of its own: kept in the field so that saving keeps it.
        m = model->count() - 1;
        custom_model->setText(qs(model_name));
    }
    {
        const QSignalBlocker block(model);
        // Set with signals off, so the row has to be updated by hand on the next step.
        model->setCurrentIndex(m);
    }
    update_custom_model_row();
}

// Takes the typed name when the row for it is in use, else the listed one. A typed name of blanks
// counts as empty and gives the fallback: save() passes a real model name there, while tests pass
// "" so that nothing is made up.
std::string ProviderChoice::model_name(const std::string& fallback) const {
    std::string name = custom_provider() || custom_model_entry() ? trimmed(custom_model->text())
                                                                 : ss(model->currentText());
    return name.empty() ? fallback : name;
}

// Gives no value for another provider or an empty field, and save() then leaves the stored address
// alone. Passing through another provider thus doesn't erase a local address.
std::optional<std::string> ProviderChoice::local_base_to_save() const {
    if (!local_provider()) return std::nullopt;
    std::string base = trimmed(base_url->text());
    if (base.empty()) return std::nullopt;
    return base;
}

// The same rule for the "自填" address. Both kinds share one field, so the provider must be checked
// before its text is taken for either.
std::optional<std::string> ProviderChoice::base_to_save() const {
    if (!custom_provider()) return std::nullopt;
    std::string base = trimmed(base_url->text());
    if (base.empty()) return std::nullopt;
    return base;
}

// ------------------------------------------------------------------ page

int ModelSetting::tab_index(const std::string& name) {
    // The numbers follow the order of the addTab() calls in the constructor and must change with
    // them; an unknown name opens the chat tab.
    if (name == "news") return 1;
    if (name == "voice") return 2;
    return 0;
}

ModelSetting::ModelSetting(UiContext& ui, const ModelSettingArgs& args, QWidget* parent)
    : StackPage(ui, "模型设置", parent) {
    setProperty("hubPage", "model");
    auto* save_button = top_bar()->add_text_button("保存", "saveButton");
    connect(save_button, &QPushButton::clicked, this, &ModelSetting::save);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("modelTabs");
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(true);
    tabs_->addTab(build_chat_tab(), "文字聊天");
    tabs_->addTab(build_news_tab(), "联网模型");
    tabs_->addTab(build_voice_tab(), "语音模型");
    tabs_->setAccessibleName("模型设置");
    body()->addWidget(tabs_, 1);
    // Must follow all three build calls, since it fills widgets from every tab.
    load();
    tabs_->setCurrentIndex(tab_index(args.tab.empty() ? "chat" : args.tab));
}

// choice.catalog must be set before this call. The choice must live as long as the page, because
// the connections keep its address; chat_ and news_ are members and do.
void ModelSetting::build_provider_rows(ProviderChoice& choice, QWidget* card, const char* prefix) {
    QLayout* layout = card->layout();
    choice.provider = new ChoiceBox(ui_.app.assets(), card);
    choice.provider->setObjectName(name_of(prefix, "Provider"));
    // Added in catalog order, so the box's index can be passed straight to choose_provider().
    for (const auto& p : *choice.catalog) choice.provider->addItem(qs(p.label));
    layout->addWidget(field_row("服务商", choice.provider, card));

    choice.model = new ChoiceBox(ui_.app.assets(), card);
    choice.model->setObjectName(name_of(prefix, "Model"));
    choice.model_row = field_row("模型", choice.model, card);
    choice.model_row->setObjectName(name_of(prefix, "ModelRow"));
    layout->addWidget(choice.model_row);

    choice.custom_model = line_edit(card, name_of(prefix, "CustomModel"), "输入模型名称");
    choice.custom_model_row = field_row("自定义模型", choice.custom_model, card);
    choice.custom_model_row->setObjectName(name_of(prefix, "CustomModelRow"));
    layout->addWidget(choice.custom_model_row);

    choice.base_url = line_edit(card, name_of(prefix, "BaseUrl"), "OpenAI 兼容接口地址");
    choice.base_url->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    choice.base_row = field_row("接口地址 (Base URL)", choice.base_url, card,
                                {paste_button(ui_.app.assets(), choice.base_url, card)});
    choice.base_row->setObjectName(name_of(prefix, "BaseUrlRow"));
    // The one rule for the address, said where it is typed.
    choice.base_hint = plain_label("", choice.base_row, "hubHint");
    choice.base_hint->setWordWrap(true);
    // Part of the address row, so it appears and disappears with the field it explains.
    choice.base_row->layout()->addWidget(choice.base_hint);
    layout->addWidget(choice.base_row);

    // 1. Opening hides the custom rows; loading shows what the stored choice needs.
    choice.custom_model_row->hide();
    choice.base_row->hide();
    // Connected only now: the first item added to an empty box changes its index, and
    // choose_provider() would then have run before the rows it uses existed.
    ProviderChoice* c = &choice;
    connect(choice.provider, &QComboBox::currentIndexChanged, this,
            [c](int index) { c->choose_provider(index); });
    connect(choice.model, &QComboBox::currentIndexChanged, this,
            [c] { c->update_custom_model_row(); });
}

QWidget* ModelSetting::build_chat_tab() {
    QWidget* content = nullptr;
    QVBoxLayout* page = nullptr;
    QScrollArea* scroll = tab_scroll(&content, &page);
    const Assets& assets = ui_.app.assets();

    QWidget* card = nullptr;
    QVBoxLayout* model_card = add_card(page, content, "聊天模型", &card);
    chat_.catalog = &chat_providers();
    build_provider_rows(chat_, card, "chat");
    chat_key_ = secret_field(assets, card, "chatApiKey", "服务商提供的 API Key");
    model_card->addWidget(
        field_row("API 密钥", chat_key_, card, {paste_button(assets, chat_key_, card)}));
    // Comes after build_provider_rows(), whose boxes and fields it connects to.
    build_test_row(chat_, chat_key_, card, "chat", "chat");

    QWidget* memory = nullptr;
    QVBoxLayout* memory_card = add_card(page, content, "对话记忆", &memory);
    auto* hint = plain_label("每累计多少条新消息整理一次对话摘要", memory, "hubHint");
    hint->setWordWrap(true);
    memory_card->addWidget(hint);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    static constexpr const char* kNames[] = {"interval15", "interval20", "interval30", "interval50",
                                             "intervalUnlimited"};
    // kNames, kIntervals and intervals_ run in step, so another interval needs an entry in each. A
    // negative interval is the one shown as "不限".
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        const int n = kIntervals[i];
        auto* b = new QPushButton(n < 0 ? QString("不限") : QString::number(n), memory);
        b->setObjectName(kNames[i]);
        b->setProperty("hubChip", true);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QPushButton::toggled, this, [this, i](bool on) { on_interval_toggled(i, on); });
        intervals_[i] = b;
        chips->addWidget(b);
    }
    memory_card->addLayout(chips);

    QWidget* style = nullptr;
    QVBoxLayout* style_card = add_card(page, content, "回复风格", &style);
    auto* temp_head = new QHBoxLayout();
    temp_head->addWidget(plain_label("温度", style, "hubSwitchLabel"), 1);
    temperature_label_ = plain_label("", style, "temperatureLabel");
    temp_head->addWidget(temperature_label_);
    style_card->addLayout(temp_head);
    temperature_ = new QSlider(Qt::Horizontal, style);
    temperature_->setObjectName("temperatureSlider");
    // Hundredths: 0.00 to 2.00 in steps of 0.01.
    temperature_->setRange(0, 200);
    temperature_->setSingleStep(1);
    temperature_->setPageStep(10);
    temperature_->setAccessibleName("温度");
    style_card->addWidget(temperature_);
    auto* scale = new QHBoxLayout();
    scale->addWidget(plain_label("稳重", style, "hubHint"));
    scale->addStretch(1);
    scale->addWidget(plain_label("奔放", style, "hubHint"));
    style_card->addLayout(scale);
    // Sent only when the value changes, so load() also sets the label itself. A slider value of 70
    // reads "0.70".
    connect(temperature_, &QSlider::valueChanged, this,
            [this](int v) { temperature_label_->setText(QString::asprintf("%.2f", v / 100.0)); });
    internet_ = new ToggleSwitch();
    internet_->setObjectName("internetSwitch");
    style_card->addWidget(
        switch_row("联网搜索", "服务商支持时，让模型先查一查网络再回答", internet_, style));
    pictures_ = new ToggleSwitch();
    pictures_->setObjectName("picturesSwitch");
    QWidget* pictures_row = switch_row("支持图片", PictureSwitch::kHint, pictures_, style);
    style_card->addWidget(pictures_row);
    // The hint label is found by its object name, which works because the hint passed to
    // switch_row() isn't empty. Provider and model are handed over as functions, so each use reads
    // what is chosen at that moment.
    picture_models_ = new PictureSwitch(
        pictures_, pictures_row->findChild<QLabel*>("hubHint"), ui_.app.ai(), ui_.app.settings(),
        [this] { return chat_.provider_label(); }, [this] { return chat_.model_name(""); });
    const auto refresh_pictures = [this] { picture_models_->refresh(); };
    // Connected after choose_provider(), and Qt calls slots in the order of connection, so the
    // refresh sees the new provider's models. The provider needs its own connection because its
    // change refills the model box with signals off.
    connect(chat_.provider, &QComboBox::currentIndexChanged, picture_models_, refresh_pictures);
    connect(chat_.model, &QComboBox::currentIndexChanged, picture_models_, refresh_pictures);
    connect(chat_.custom_model, &QLineEdit::textChanged, picture_models_, refresh_pictures);

    QWidget* desk = nullptr;
    QVBoxLayout* desk_card = add_card(page, content, "桌面通知", &desk);
    notifications_ = new ToggleSwitch();
    notifications_->setObjectName("notificationsSwitch");
    desk_card->addWidget(switch_row(
        "新消息通知", "窗口最小化或不在前台时，在桌面上提醒谁发来了消息", notifications_, desk));

    // Takes up the spare height, so the cards stay at the top of a tall window.
    page->addStretch(1);
    return scroll;
}

QWidget* ModelSetting::build_news_tab() {
    QWidget* content = nullptr;
    QVBoxLayout* page = nullptr;
    QScrollArea* scroll = tab_scroll(&content, &page);
    const Assets& assets = ui_.app.assets();

    QWidget* head = nullptr;
    QVBoxLayout* head_card = add_card(page, content, "青鸾日报", &head);
    newspaper_ = new ToggleSwitch();
    newspaper_->setObjectName("newspaperSwitch");
    head_card->addWidget(switch_row("启用日报", "日报总是联网搜索当天的新闻", newspaper_, head));
    city_ = line_edit(head, "newsCity", "例如：杭州");
    head_card->addWidget(field_row("所在城市（天气）", city_, head));

    QWidget* card = nullptr;
    QVBoxLayout* model_card = add_card(page, content, "日报模型", &card);
    // The news tab has its own catalog, key and address, so the newspaper can use another provider
    // than the chat.
    news_.catalog = &newspaper_providers();
    build_provider_rows(news_, card, "news");
    news_key_ = secret_field(assets, card, "newsApiKey", "服务商提供的 API Key");
    model_card->addWidget(
        field_row("API 密钥", news_key_, card, {paste_button(assets, news_key_, card)}));
    // The two strings differ in use: "news" starts the widget names, while "newspaper" goes into
    // the ModelConfig as its name.
    build_test_row(news_, news_key_, card, "news", "newspaper");

    page->addStretch(1);
    return scroll;
}

QWidget* ModelSetting::build_voice_tab() {
    QWidget* content = nullptr;
    QVBoxLayout* page = nullptr;
    QScrollArea* scroll = tab_scroll(&content, &page);
    scroll->setAccessibleName("语音模型");
    const Assets& assets = ui_.app.assets();

    QWidget* card = nullptr;
    QVBoxLayout* voice_card = add_card(page, content, "MiniMax 语音", &card);
    tts_ = new ToggleSwitch();
    tts_->setObjectName("ttsSwitch");
    voice_card->addWidget(switch_row("语音回复", "薇琳用她自己的声音说话", tts_, card));
    tts_key_ = secret_field(assets, card, "ttsApiKey", "MiniMax API Key");
    tts_key_->setAccessibleName("语音 API 密钥");
    voice_card->addWidget(
        field_row("语音 API 密钥", tts_key_, card, {paste_button(assets, tts_key_, card)}));
    voice_id_ = line_edit(card, "ttsVoiceId", "复刻成功后自动填入");
    voice_id_->setAccessibleName("音色 ID");
    voice_card->addWidget(field_row("音色 ID", voice_id_, card));
    const TestRow tts_test = test_row(card, "tts");
    // The row itself isn't kept: test_voice() needs only the button and the label.
    tts_test_ = tts_test.button;
    tts_test_result_ = tts_test.result;
    voice_card->addWidget(tts_test.row);
    connect(tts_test_, &QPushButton::clicked, this, &ModelSetting::test_voice);

    QWidget* clone_card = nullptr;
    QVBoxLayout* clone_layout = add_card(page, content, "复刻音色", &clone_card);
    auto* hint = plain_label(
        "用随应用附带的声音样本生成薇琳的专属音色。使用已保存的语音密钥："
        "修改密钥后请先保存。",
        clone_card, "hubHint");
    hint->setWordWrap(true);
    clone_layout->addWidget(hint);
    clone_ = new QPushButton(kCloneLabel, clone_card);
    clone_->setObjectName("cloneButton");
    clone_->setProperty("primary", true);
    clone_->setMinimumHeight(44);
    clone_->setFocusPolicy(Qt::NoFocus);
    connect(clone_, &QPushButton::clicked, this, &ModelSetting::start_clone);
    clone_layout->addWidget(clone_);

    // Gets the page layout to add its own part, so it has to come before the closing stretch.
    speech_input_ = new SpeechInputSettings(ui_, page, content);

    page->addStretch(1);
    return scroll;
}

// Fills every tab from the settings; save() is its counterpart, so a setting added to one belongs
// in the other too.
void ModelSetting::load() {
    const SettingService& s = ui_.app.settings();
    // 2-3. Chat.
    chat_.load(s.get(kModelProvider), s.get(kModelName), s.get(kCustomApiBase),
               s.get(kLocalApiBase));
    chat_key_->setText(qs(s.get(kApiKey)));
    // A value that is missing, is no integer or matches no interval, such as 25, leaves every chip
    // off, and max_rounds() then answers 20.
    const auto stored = js::try_int(s.raw(kMaxRounds));
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        // Each chip gets its state directly, so on_interval_toggled() needn't run in between.
        const QSignalBlocker block(intervals_[i]);
        intervals_[i]->setChecked(stored && *stored == kIntervals[i]);
    }
    const double t = s.get(kTemperature);
    // Clamped first, so a stored 3.5 becomes 200, the slider's end. Rounding matters: 0.29 * 100
    // comes out just below 29, and a plain cast would show 0.28.
    temperature_->setValue(static_cast<int>(std::lround(std::clamp(t, 0.0, 2.0) * 100)));
    // Needed for a stored 0.0: the slider is at 0 already, sends no change and would leave the
    // label empty.
    temperature_label_->setText(QString::asprintf("%.2f", temperature_->value() / 100.0));
    internet_->setChecked(s.get(kInternetEnabled));
    // Comes after chat_.load(), because the refresh asks chat_ for the provider and model.
    picture_models_->refresh();
    notifications_->setChecked(s.get(kNotificationsEnabled));

    // 4. Newspaper.
    newspaper_->setChecked(s.get(kNewspaperEnabled));
    news_key_->setText(qs(s.get(kNewspaperApiKey)));
    news_.load(s.get(kNewspaperProvider), s.get(kNewspaperModel), s.get(kNewspaperCustomApiBase),
               s.get(kNewspaperLocalApiBase));
    city_->setText(qs(s.get(kNewspaperCity)));

    // 5. Speech.
    tts_->setChecked(s.get(kTtsEnabled));
    tts_key_->setText(qs(s.get(kTtsApiKey)));
    voice_id_->setText(qs(s.get(kTtsVoiceId)));
    speech_input_->load();
}

// Makes the chips exclusive while still letting the user turn the last one off, which a plain
// exclusive group would not. The setChecked(false) calls come back here with on false and return
// at once, so there is no endless loop.
void ModelSetting::on_interval_toggled(std::size_t index, bool on) {
    if (!on) return;  // switching the one that is on off leaves none on
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        if (i != index) intervals_[i]->setChecked(false);
    }
}

// The chips are the only record of the choice. "不限" gives its negative number, which is stored as
// it is, and no chip on gives 20.
int ModelSetting::max_rounds() const {
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        if (intervals_[i]->isChecked()) return kIntervals[i];
    }
    return 20;
}

// Writes all tabs at once, whichever is open. The addresses are written only for the provider in
// use, so the others keep their stored values.
void ModelSetting::save() {
    SettingService& s = ui_.app.settings();
    // Read once because two settings, kModelName and kModel, must hold the same name. An empty
    // name is stored as "deepseek-chat".
    const std::string model = chat_.model_name("deepseek-chat");
    s.set(kModelProvider, chat_.provider_label());
    s.set(kModelName, model);
    s.set(kModel, model);
    s.set(kApiKey, ss(chat_key_->text()));
    if (auto base = chat_.base_to_save()) s.set(kCustomApiBase, *base);
    if (auto base = chat_.local_base_to_save()) s.set(kLocalApiBase, *base);
    s.set(kMaxRounds, max_rounds());
    s.set(kTemperature, temperature_->value() / 100.0);
    s.set(kInternetEnabled, internet_->isChecked());
    picture_models_->save();
    s.set(kNewspaperEnabled, newspaper_->isChecked());
    s.set(kNewspaperApiKey, ss(news_key_->text()));
    s.set(kNewspaperProvider, news_.provider_label());
    s.set(kNewspaperModel, news_.model_name("qwen-max"));
    if (auto base = news_.base_to_save()) s.set(kNewspaperCustomApiBase, *base);
    if (auto base = news_.local_base_to_save()) s.set(kNewspaperLocalApiBase, *base);
    s.set(kNewspaperCity, ss(city_->text()));
    s.set(kTtsEnabled, tts_->isChecked());
    s.set(kTtsApiKey, ss(tts_key_->text()));
    s.set(kTtsVoiceId, ss(voice_id_->text()));
    s.set(kNotificationsEnabled, notifications_->isChecked());
    speech_input_->save();
    // Asked for before close_page(), while the page still sits in its window. A page that is its
    // own window gets itself back here, and then no toast is shown, as it would have nowhere to
    // appear.
    QWidget* shell = window();
    close_page();
    // Said over wherever the user lands, so the save is not a silent jump back.
    if (shell && shell != this) show_toast(shell, "已保存");
}

// The key field and the config text are captured as plain pointers, so both must outlast the
// connections; callers pass string literals for config.
void ModelSetting::build_test_row(ProviderChoice& choice, QLineEdit* key, QWidget* card,
                                  const char* prefix, const char* config) {
    const TestRow row = test_row(card, prefix);
    choice.test = row.button;
    choice.test_result = row.result;
    card->layout()->addWidget(row.row);
    ProviderChoice* c = &choice;
    connect(choice.test, &QPushButton::clicked, this,
            [this, c, key, config] { test_connection(*c, key, config); });
    // A local server lists what it runs: read when it is chosen and when its address changes.
    connect(choice.provider, &QComboBox::currentIndexChanged, this, [this, c, key, config] {
        if (c->local_provider()) fetch_local_models(*c, key, config);
    });
    // Sent on Enter or when the field loses focus, so the server isn't asked at each keystroke.
    connect(choice.base_url, &QLineEdit::editingFinished, this, [this, c, key, config] {
        if (c->local_provider()) fetch_local_models(*c, key, config);
    });
}

namespace {

// Takes the fields as they stand, so a key or address can be tried before it is saved. The model
// stays empty if none is given, and the address text is passed on whatever the provider.
ModelConfig config_of(const ProviderChoice& choice, const QLineEdit* key, const char* config) {
    ModelConfig c;
    c.name = config;
    c.provider_text = choice.provider_label();
    c.model = choice.model_name("");
    c.api_key = trimmed(key->text());
    c.base_url = trimmed(choice.base_url->text());
    return c;
}

}  // namespace

QString ModelSetting::describe(const ConnectionCheck& check) {
    using Outcome = ConnectionCheck::Outcome;
    switch (check.outcome) {
        case Outcome::Works:
            return "连接正常，可以使用。";
        case Outcome::NoKey:
            return "还没有填写 API 密钥。";
        case Outcome::WrongKey:
            return "密钥不对：服务商拒绝了这个 API 密钥。";
        case Outcome::NoNetwork:
            return "连不上服务器：请检查网络，或服务是否在运行。";
        case Outcome::WrongAddress:
            return "地址不对：这个地址上没有模型接口。";
        case Outcome::UnknownModel:
            return "服务商不认识这个模型：请换一个模型名称。";
        case Outcome::ProviderError:
            // Leaves the switch for the text with the status number: a status of 500 reads "HTTP
            // 500". With no default case, compilers that check enum switches can point out an
            // outcome without a text.
            break;
    }
    return QString("服务商返回了错误（HTTP %1），请稍后再试。").arg(check.status);
}

void ModelSetting::test_connection(ProviderChoice& choice, QLineEdit* key, const char* config) {
    // A disabled button means a test is under way, so a second one isn't started over it.
    if (!choice.test->isEnabled()) return;
    const TestRow row{nullptr, choice.test, choice.test_result};
    test_started(row);
    // The row is copied into the callback because the local one is gone when the answer comes; its
    // pointers lead to widgets of this page, hence life_.guard.
    ui_.app.ai().test_connection(
        config_of(choice, key, config), life_.guard([row](ConnectionCheck check) {
            test_finished(row, describe(check), check.outcome != ConnectionCheck::Outcome::Works);
        }));
}

void ModelSetting::fetch_local_models(ProviderChoice& choice, QLineEdit* key, const char* config) {
    ProviderChoice* c = &choice;
    ui_.app.ai().list_models(config_of(choice, key, config),
                             life_.guard([c](std::vector<std::string> models, ConnectionCheck) {
                                 // The user may have picked another provider while the server was
                                 // answering, and its models must not be replaced. An empty list
                                 // leaves the present entries as they are, so a stored name
                                 // survives a server that isn't running.
                                 if (!c->local_provider() || models.empty()) return;
                                 c->set_models(models);
                             }));
}

// Words the outcomes that mean something else for speech and leaves the rest to describe().
// UnknownModel, for one, is about the voice ID here.
QString ModelSetting::describe_voice(const ConnectionCheck& check, bool has_voice_id) {
    using Outcome = ConnectionCheck::Outcome;
    switch (check.outcome) {
        case Outcome::Works:
            return has_voice_id ? "连接正常：密钥和音色都可以使用。"
                                : "密钥可以使用。还没有音色 ID：复刻音色后她才会用自己的声音说话。";
        case Outcome::UnknownModel:
            return "服务商不认识这个音色 ID：请重新复刻音色，或检查填写的 ID。";
        case Outcome::ProviderError:
            // The order goes from exact to general: the balance code has its own text, any other
            // non-zero code is shown as a number, and only then does the HTTP status count. Code 0
            // with status 502 ends in describe() as "HTTP 502".
            if (check.code == TTSService::kCodeNoBalance)
                return "语音服务的账户余额不足，请充值后再试。";
            if (check.code != 0)
                return QString("语音服务返回了错误（代码 %1），请稍后再试。").arg(check.code);
            // A 200 that is not MiniMax's JSON: a proxy or a portal answered in its place.
            if (check.status == 200) return "语音服务的回应无法读取，请检查网络后再试。";
            break;
        default:
            break;
    }
    return describe(check);
}

void ModelSetting::test_voice() {
    if (!tts_test_->isEnabled()) return;
    const TestRow row{nullptr, tts_test_, tts_test_result_};
    test_started(row);
    // Noted at the click, because the field may be edited before the answer arrives and the text
    // must fit what was tested. Blanks alone count as no ID.
    const bool has_voice = !voice_id_->text().trimmed().isEmpty();
    ui_.app.tts().test_connection(ss(tts_key_->text()), ss(voice_id_->text()),
                                  life_.guard([row, has_voice](ConnectionCheck check) {
                                      test_finished(
                                          row, describe_voice(check, has_voice),
                                          check.outcome != ConnectionCheck::Outcome::Works);
                                  }));
}

void ModelSetting::start_clone() {
    // The disabled button marks a running clone, so a second call does nothing until
    // clone_finished() enables it again.
    if (!clone_->isEnabled()) return;
    clone_->setEnabled(false);
    clone_->setText(kCloningLabel);
    // The service uses the key as last saved, not the field; it stores the voice id itself.
    ui_.app.tts().clone_velin_voice(
        life_.guard([this](std::string voice) { clone_finished(true, voice); }),
        life_.guard([this](std::string message) { clone_finished(false, message); }));
}

// Both ends of a clone come here, so the button is always restored. The text is the new voice ID
// when ok is true and the error message otherwise.
void ModelSetting::clone_finished(bool ok, const std::string& text) {
    clone_->setEnabled(true);
    clone_->setText(kCloneLabel);
    // Shown as plain text: a failure carries the server's answer.
    if (ok) {
        // The field must follow the stored ID: save() writes the field's text, and an old one left
        // here would replace the new voice.
        voice_id_->setText(qs(text));
        show_notice(this, "cloneResult", "音色克隆成功！已自动填入音色ID。");
    } else {
        show_notice(this, "cloneResult", qs("克隆失败：" + text));
    }
}

// The model page is registered by its argument type, which carries the tab to open; the data page
// takes no arguments and is registered by name. Each function makes a new page for the parent it
// is given.
void register_settings_pages(SceneManager& scenes) {
    scenes.register_page<ModelSettingArgs>(
        [](UiContext& ui, const ModelSettingArgs& args, QWidget* parent) {
            return new ModelSetting(ui, args, parent);
        });
    register_group_auto_setting(scenes);
    scenes.register_page(
        "DataSetting", [](UiContext& ui, QWidget* parent) { return new DataSetting(ui, parent); });
}

}  // namespace ql
