#include "ui/daily/newspaper_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "ui/daily/daily_widgets.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

constexpr const char* kGenerate = "生成新报纸";
constexpr const char* kBuying = "报纸购买中...";
constexpr const char* kEmptyBody = "点击“生成新报纸”按钮，薇琳会为你带来今日的塞伦日报。";
constexpr double kDotSeconds = 0.4;

QFrame* rule(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFixedHeight(name == std::string_view("newsRuleDouble") ? 4 : 1);
    return line;
}

QPushButton* bar_button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(42);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

NewspaperPage::NewspaperPage(UiContext& ui, QWidget* parent) : StackPage(ui, "报刊亭", parent) {
    setProperty("dailyPage", "newspaper");
    auto* outer = new QVBoxLayout();
    outer->setContentsMargins(14, 14, 14, 0);
    body()->addLayout(outer, 1);
    QVBoxLayout* column = centred_column(this, outer, 720, "newsColumn");

    // The sheet: masthead, the day's weather and bylines, then the text.
    auto* sheet = new QWidget(this);
    sheet->setObjectName("newsSheet");
    sheet->setAttribute(Qt::WA_StyledBackground, true);
    auto* paper = new QVBoxLayout(sheet);
    paper->setContentsMargins(20, 16, 20, 12);
    paper->setSpacing(8);
    auto* kicker = plain_label("灰烬航线 · 云上发行", sheet, "newsKicker");
    kicker->setAlignment(Qt::AlignCenter);
    paper->addWidget(kicker);
    title_ = plain_label("", sheet, "newsTitle");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    paper->addWidget(title_);
    paper->addWidget(rule(sheet, "newsRuleDouble"));
    meta_ = new QWidget(sheet);
    auto* meta = new QVBoxLayout(meta_);
    meta->setContentsMargins(0, 0, 0, 0);
    meta->setSpacing(8);
    weather_ = plain_label("", meta_, "newsWeather");
    weather_->setWordWrap(true);
    meta->addWidget(weather_);
    auto* bylines = new QHBoxLayout();
    reporter_ = plain_label("", meta_, "newsReporter");
    editor_ = plain_label("", meta_, "newsEditor");
    editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bylines->addWidget(reporter_, 1);
    bylines->addWidget(editor_, 1);
    meta->addLayout(bylines);
    meta->addWidget(rule(meta_, "newsRule"));
    paper->addWidget(meta_);
    empty_art_ = new QLabel(sheet);
    empty_art_->setObjectName("newsEmptyArt");
    empty_art_->setAlignment(Qt::AlignCenter);
    QPixmap art = tinted_pixmap(asset_pixmap(ui.app.assets(), "assets/icons/newspaper.png"),
                                theme::color(theme::Role::NewsprintGlyph))
                      .scaled(168, 168, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    art.setDevicePixelRatio(2.0);
    empty_art_->setPixmap(art);
    empty_art_->setContentsMargins(0, 48, 0, 8);
    paper->addWidget(empty_art_);
    scroll_ = new QScrollArea(sheet);
    scroll_->setObjectName("newsScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* text = new QWidget();
    auto* text_layout = new QVBoxLayout(text);
    text_layout->setContentsMargins(0, 4, 4, 4);
    body_text_ = plain_label("", text, "newsBody");
    body_text_->setWordWrap(true);
    body_text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_layout->addWidget(body_text_);
    text_layout->addStretch(1);
    scroll_->setWidget(text);
    paper->addWidget(scroll_, 1);
    issue_ = plain_label("", sheet, "newsIssue");
    issue_->setAlignment(Qt::AlignCenter);
    paper->addWidget(issue_);
    column->addWidget(sheet, 1);

    // Older, new, newer.
    auto* bar = new QWidget(this);
    bar->setObjectName("newsBar");
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(0, 12, 0, 14);
    bar_layout->setSpacing(10);
    prev_ = bar_button("上一期", "PrevBtn", bar);
    prev_->setProperty("secondary", true);
    generate_ = bar_button(kGenerate, "generateButton", bar);
    generate_->setProperty("primary", true);
    next_ = bar_button("下一期", "NextBtn", bar);
    next_->setProperty("secondary", true);
    prev_->setToolTip("更新的一期");
    next_->setToolTip("更早的一期");
    bar_layout->addWidget(prev_, 2);
    bar_layout->addWidget(generate_, 3);
    bar_layout->addWidget(next_, 2);
    column->addWidget(bar);
    connect(prev_, &QPushButton::clicked, this, [this] { show_previous(); });
    connect(next_, &QPushButton::clicked, this, [this] { show_next(); });
    connect(generate_, &QPushButton::clicked, this, [this] { generate(); });

    // Covers the page while this screen's issue is being written.
    loading_ = new PageLayer(this, "newsLoadingCard", 300);
    auto* loading_title = plain_label("薇琳去报刊亭买报纸了", loading_->card(), "newsLoadingTitle");
    loading_title->setAlignment(Qt::AlignCenter);
    loading_dots_ = plain_label("", loading_->card(), "newsLoadingDots");
    loading_dots_->setAlignment(Qt::AlignCenter);
    auto* loading_hint =
        plain_label("新的一期正在排版，通常要十几秒。", loading_->card(), "newsLoadingHint");
    loading_hint->setAlignment(Qt::AlignCenter);
    loading_hint->setWordWrap(true);
    loading_->card_layout()->addWidget(loading_title);
    loading_->card_layout()->addWidget(loading_dots_);
    loading_->card_layout()->addWidget(loading_hint);

    NewspaperService& service = ui.app.newspaper();
    connections_ += service.newspaper_list_updated.connect([this] { reload(); });
    // A generation started before this screen opened: its button comes back when it ends.
    connections_ += service.generation_ended.connect([this](bool) {
        if (!waiting_) set_busy(false);
    });
    set_busy(service.is_generating_newspaper());
    papers_ = service.get_all_newspapers();
    if (papers_.empty()) {
        show_empty();
    } else {
        show_newspaper(0);
    }
}

PageLayer* NewspaperPage::failure_box() const {
    return failure_ && failure_->isVisible() ? failure_.data() : nullptr;
}

void NewspaperPage::set_busy(bool busy) {
    generate_->setEnabled(!busy);
    generate_->setText(busy ? kBuying : kGenerate);
}

void NewspaperPage::reload() {
    papers_ = ui_.app.newspaper().get_all_newspapers();
    if (papers_.empty()) {
        show_empty();
    } else {
        show_newspaper(0);
    }
}

void NewspaperPage::set_empty_look(bool empty) {
    meta_->setVisible(!empty);
    empty_art_->setVisible(empty);
    body_text_->setAlignment(empty ? Qt::AlignTop | Qt::AlignHCenter
                                   : Qt::AlignTop | Qt::AlignLeft);
    body_text_->setProperty("empty", empty);
    // The invitation wraps into a short centred block under the art.
    const int inset = empty ? 40 : 0;
    body_text_->setContentsMargins(inset, 0, inset, 0);
    body_text_->style()->unpolish(body_text_);
    body_text_->style()->polish(body_text_);
}

void NewspaperPage::show_empty() {
    index_ = 0;
    set_empty_look(true);
    title_->setText("暂无报纸");
    weather_->clear();
    reporter_->clear();
    editor_->clear();
    issue_->clear();
    body_text_->setText(kEmptyBody);
    prev_->setEnabled(false);
    next_->setEnabled(false);
}

void NewspaperPage::show_newspaper(std::size_t index) {
    if (index >= papers_.size()) return;
    index_ = index;
    set_empty_look(false);
    const NewspaperIssue& paper = papers_[index];
    title_->setText(qs("塞伦日报 · " + paper.date));
    // What the model wrote and the names it chose, each an isolated run.
    weather_->setText("天气：" + qs_isolated(paper.weather));
    reporter_->setText("记者：" + qs_isolated(paper.reporter));
    editor_->setText("主编：" + qs_isolated(paper.editor));
    body_text_->setText(qs_isolated(paper.content));
    issue_->setText(QString("第 %1 期 · 共 %2 期").arg(index + 1).arg(papers_.size()));
    prev_->setEnabled(index > 0);
    next_->setEnabled(index + 1 < papers_.size());
    scroll_->verticalScrollBar()->setValue(0);
}

void NewspaperPage::show_previous() {
    if (index_ > 0 && !papers_.empty()) show_newspaper(index_ - 1);
}

void NewspaperPage::show_next() {
    if (index_ + 1 < papers_.size()) show_newspaper(index_ + 1);
}

void NewspaperPage::generate() {
    NewspaperService& service = ui_.app.newspaper();
    if (service.is_generating_newspaper()) return;
    if (failure_) {
        failure_->hide();
        failure_->deleteLater();
    }
    if (!ui_.app.ai().has_api_key(CONFIG_NEWSPAPER)) {
        show_failure();  // at once: nothing can be sent without the key
        return;
    }
    const std::string city = ui_.app.settings().get(kNewspaperCity);
    waiting_ = true;
    loading_->open();
    animate_loading(0);
    set_busy(true);
    service.generate_newspaper(city, life_.guard([this](bool ok) {
        waiting_ = false;
        loading_->hide();
        set_busy(false);
        if (ok) {
            reload();
        } else {
            show_failure();
        }
    }));
}

void NewspaperPage::animate_loading(int step) {
    if (!loading_->isVisible()) return;
    static const char* const kDots[] = {"●  ○  ○", "○  ●  ○", "○  ○  ●"};
    loading_dots_->setText(kDots[step % 3]);
    ui_.app.runtime().after(kDotSeconds, life_.guard([this, step] { animate_loading(step + 1); }));
}

void NewspaperPage::show_failure() {
    if (failure_) failure_->deleteLater();
    failure_ = new PageLayer(this, "newsFailureCard", 340);
    QVBoxLayout* card = failure_->card_layout();
    auto* title = plain_label("没能买到今天的报纸", failure_->card(), "newsFailureTitle");
    title->setAlignment(Qt::AlignCenter);
    card->addWidget(title);
    const bool no_key = !ui_.app.ai().has_api_key(CONFIG_NEWSPAPER);
    // Without a key neither the network nor the provider is at fault: only the key is named.
    auto* text = plain_label(FAILURE_TEXT, failure_->card(), "newsFailureText");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setVisible(!no_key);
    card->addWidget(text);
    if (no_key) {
        auto* why =
            plain_label("还没有填写日报的 API 密钥：请到「设置 › 模型与语音 › 联网模型」填写。",
                        failure_->card(), "newsFailureDetail");
        why->setAlignment(Qt::AlignCenter);
        why->setWordWrap(true);
        card->addWidget(why);
    }
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* ok = bar_button("好的", "failureOkButton", failure_->card());
    ok->setProperty("secondary", true);
    auto* retry = no_key ? bar_button("去设置", "settingsButton", failure_->card())
                         : bar_button("再试一次", "retryButton", failure_->card());
    retry->setProperty("primary", true);
    buttons->addWidget(ok, 1);
    buttons->addWidget(retry, 1);
    card->addLayout(buttons);
    PageLayer* box = failure_;
    connect(ok, &QPushButton::clicked, box, [box] {
        box->hide();
        box->deleteLater();
    });
    connect(retry, &QPushButton::clicked, this, [this, box, no_key] {
        box->hide();
        box->deleteLater();
        if (no_key) {
            ui_.scenes.push(ModelSettingArgs{"news"});
        } else {
            generate();
        }
    });
    failure_->open();
}

}  // namespace ql
