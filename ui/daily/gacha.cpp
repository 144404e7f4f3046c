#include "ui/daily/gacha.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "app/app_context.h"
#include "core/text.h"
#include "store/records.h"
#include "ui/daily/daily_widgets.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {

constexpr const char* kDefaultAvatar = "assets/avatars/avatar_default.png";
constexpr const char* kCardBack = "assets/UI/gacha_card_back.png";
constexpr const char* kBanner = "assets/UI/gacha_banner.png";
constexpr qreal kDpr = 2.0;
constexpr double kFrame = 1.0 / 60.0;
constexpr int kColumns = 5;
constexpr int kGap = 10;

// The drawn operator's face: a white card with the round avatar and the name under it.
QPixmap card_face(const QPixmap& avatar, QSize size, const QString& name) {
    QPixmap out(size * kDpr);
    out.setDevicePixelRatio(kDpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(1, 1, size.width() - 2, size.height() - 2);
    const qreal radius = std::max(6.0, size.width() * 0.12);
    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, theme::color(theme::Role::Surface));
    fill.setColorAt(1, theme::color(theme::Role::CardBackFade));
    p.setBrush(fill);
    p.setPen(QPen(theme::color(theme::Role::AccentSoft), 1.5));
    p.drawRoundedRect(card, radius, radius);
    const int d = static_cast<int>(size.width() * 0.66);
    const qreal name_band = std::max(18.0, size.height() * 0.22);
    const QRectF spot((size.width() - d) / 2.0, (size.height() - name_band - d) / 2.0 + 4, d, d);
    p.setBrush(theme::color(theme::Role::Warm));
    p.setPen(Qt::NoPen);
    p.drawEllipse(spot.adjusted(-2.5, -2.5, 2.5, 2.5));
    p.drawPixmap(spot.toRect(), circle_pixmap(avatar, d, kDpr));
    if (!name.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(std::clamp(size.width() / 8, 11, 16));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(theme::color(theme::Role::Text));
        const QRectF band(6, size.height() - name_band - 4, size.width() - 12, name_band);
        const QString shown =
            QFontMetrics(font).elidedText(name, Qt::ElideRight, static_cast<int>(band.width()));
        p.drawText(band, Qt::AlignCenter, shown);
    }
    p.end();
    return out;
}

// Card images by asset and size: a ten-draw shows the same back ten times and often a face twice,
// and a press must stay within one frame.
QPixmap cached_card(const std::string& key, QSize size, const std::function<QPixmap()>& make) {
    static std::map<std::string, QPixmap> cache;
    const std::string full =
        key + "@" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    auto it = cache.find(full);
    if (it != cache.end()) return it->second;
    if (cache.size() > 64) cache.clear();
    return cache.emplace(full, make()).first->second;
}

QPixmap card_back(const QPixmap& art, QSize size) {
    QPixmap out(size * kDpr);
    out.setDevicePixelRatio(kDpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal radius = std::max(6.0, size.width() * 0.12);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    p.setClipPath(clip);
    if (art.isNull()) {
        p.fillRect(QRect(QPoint(0, 0), size), theme::color(theme::Role::Text));
    } else {
        p.drawPixmap(QRect(QPoint(0, 0), size), art);
    }
    p.end();
    return out;
}

// The banner art, cut to fill the widget with rounded corners; the texts lie on top.
class GachaBanner final : public QWidget {
public:
    GachaBanner(QPixmap art, QWidget* parent) : QWidget(parent), art_(std::move(art)) {
        setObjectName("gachaBanner");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.setClipPath(clip);
        if (art_.isNull()) {
            p.fillRect(rect(), theme::color(theme::Role::BannerEnd));
            return;
        }
        // Scaled once per size: the banner is repainted with every frame of the cards below.
        if (scaled_.isNull() || scaled_for_ != size()) {
            const qreal dpr = devicePixelRatioF();
            const QSize fill = art_.size().scaled(size() * dpr, Qt::KeepAspectRatioByExpanding);
            scaled_ = art_.scaled(fill, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled_.setDevicePixelRatio(dpr);
            scaled_for_ = size();
        }
        const QSizeF shown = scaled_.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0),
                     scaled_);
    }

private:
    QPixmap art_;
    QPixmap scaled_;
    QSize scaled_for_;
};

QPushButton* draw_button(const QString& text, const QString& cost, const char* name,
                         QWidget* parent) {
    auto* b = new QPushButton(text + "\n" + cost, parent);
    b->setObjectName(name);
    b->setProperty("gachaDraw", true);
    b->setMinimumHeight(58);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// ------------------------------------------------------------------ card

GachaCard::GachaCard(const Assets& assets, std::int64_t operator_id, const std::string& avatar_path,
                     QSize size, QWidget* parent, const QString& name)
    : QPushButton(parent), id_(operator_id), name_(name) {
    setObjectName("gachaCard");
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
    setCursor(operator_id >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFlat(true);
    QPixmap avatar = asset_pixmap(assets, avatar_path);
    shown_ = avatar_path;
    if (avatar.isNull()) {
        avatar = asset_pixmap(assets, kDefaultAvatar);
        shown_ = kDefaultAvatar;
    }
    face_ = cached_card(shown_ + "|" + name.toStdString(), size,
                        [&] { return card_face(avatar, size, name); });
    back_ = cached_card(kCardBack, size,
                        [&] { return card_back(asset_pixmap(assets, kCardBack), size); });
}

void GachaCard::set_turn(double turn) {
    turn = std::clamp(turn, 0.0, 1.0);
    if (turn == turn_) return;
    turn_ = turn;
    update();
}

void GachaCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Turning about the vertical axis: the back narrows to nothing, then the face widens.
    const bool face_up = turn_ >= 0.5;
    const double scale = std::abs(std::cos(turn_ * M_PI));
    const qreal w = width() * scale;
    const QRectF target((width() - w) / 2.0, 0, w, height());
    if (w >= 0.5) p.drawPixmap(target, face_up ? face_ : back_, QRectF(face_.rect()));
    if (isDown() && face_up) p.fillRect(target, theme::color(theme::Role::Tooltip, 30));
}

// ------------------------------------------------------------------ page

Gacha::Gacha(UiContext& ui, QWidget* parent) : StackPage(ui, "招募干员", parent) {
    setProperty("dailyPage", "gacha");
    const Assets& assets = ui.app.assets();
    redeem_ = top_bar()->add_text_button("兑换码", "redeemButton");
    connect(redeem_, &QPushButton::clicked, this, [this] { open_redeem(); });

    auto* outer = new QVBoxLayout();
    outer->setContentsMargins(16, 14, 16, 16);
    body()->addLayout(outer, 1);
    QVBoxLayout* column = centred_column(this, outer, 720, "gachaColumn");
    column->setSpacing(14);

    auto* banner = new GachaBanner(asset_pixmap(assets, kBanner), this);
    banner->setMinimumHeight(148);
    auto* banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(20, 18, 20, 16);
    banner_layout->setSpacing(4);
    banner_layout->addWidget(plain_label("青鸾号 · 船员招募", banner, "gachaBannerTitle"));
    // The words keep to the left part: the airship of the art fills the right.
    auto* pitch_row = new QHBoxLayout();
    auto* pitch =
        plain_label("每天登录送 50 次招募机会，兑换码还能再换 10 次。", banner, "gachaBannerText");
    pitch->setWordWrap(true);
    pitch_row->addWidget(pitch, 3);
    pitch_row->addStretch(2);
    banner_layout->addLayout(pitch_row);
    banner_layout->addStretch(1);
    auto* counts = new QHBoxLayout();
    counts->setSpacing(8);
    tickets_ = plain_label("", banner, "gachaTickets");
    total_ = plain_label("", banner, "gachaTotal");
    counts->addWidget(tickets_);
    counts->addWidget(total_);
    counts->addStretch(1);
    banner_layout->addLayout(counts);
    column->addWidget(banner);

    results_ = new QWidget(this);
    results_->setObjectName("gachaResults");
    results_->setAttribute(Qt::WA_StyledBackground, true);
    auto* results_layout = new QVBoxLayout(results_);
    results_layout->setContentsMargins(14, 16, 14, 16);
    grid_ = new QGridLayout();
    grid_->setHorizontalSpacing(kGap);
    grid_->setVerticalSpacing(kGap + 4);
    results_layout->addStretch(1);
    auto* grid_row = new QHBoxLayout();
    grid_row->addStretch(1);
    grid_row->addLayout(grid_);
    grid_row->addStretch(1);
    results_layout->addLayout(grid_row);
    empty_ = plain_label("按下面的按钮招募，看看这次会遇到谁。", results_, "gachaEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    results_layout->addWidget(empty_);
    results_layout->addStretch(1);
    column->addWidget(results_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    single_ = draw_button("单次招募", "消耗 1 次", "singleDrawButton", this);
    ten_ = draw_button("十连招募", "消耗 10 次", "tenDrawButton", this);
    ten_->setProperty("gachaTen", true);
    buttons->addWidget(single_, 1);
    buttons->addWidget(ten_, 1);
    column->addLayout(buttons);
    connect(single_, &QPushButton::clicked, this, [this] { draw(1); });
    connect(ten_, &QPushButton::clicked, this, [this] { draw(10); });

    refresh_tickets();
}

Gacha::~Gacha() {
    if (timer_ != 0) ui_.app.runtime().cancel(timer_);
}

void Gacha::refresh_tickets() {
    tickets_->setText(QString("可用抽卡次数：%1")
                          .arg(static_cast<qlonglong>(ui_.app.user().get_gacha_tickets())));
    total_->setText(
        QString("累计招募 %1 次").arg(static_cast<qlonglong>(ui_.app.gacha().total_draws())));
}

void Gacha::draw(int count) {
    const std::int64_t cost = count == 10 ? GachaService::TEN_COST : GachaService::SINGLE_COST;
    // Too few tickets: nothing at all happens, the last results stay.
    if (!ui_.app.user().deduct_gacha_tickets(cost)) return;
    GachaService& gacha = ui_.app.gacha();
    std::vector<std::int64_t> ids;
    if (count == 10) {
        ids = gacha.draw_ten();
    } else {
        ids.push_back(gacha.draw_one());
    }
    refresh_tickets();
    show_results(ids);
}

void Gacha::show_results(const std::vector<std::int64_t>& ids) {
    for (GachaCard* old : cards_) {
        grid_->removeWidget(old);
        old->hide();
        old->deleteLater();  // the press that led here may come from a card
    }
    cards_.clear();
    empty_->hide();

    // Ten small cards in two rows, or one large one; never wider than the panel.
    const int room = std::max(200, results_->width() - 28);
    int w = 132;
    if (ids.size() > 1) w = std::min(104, (room - (kColumns - 1) * kGap) / kColumns);
    const QSize size(w, w * 4 / 3);

    const RecordTable<Operator> operators(ui_.app.database().load_table(OPERATORS_FILE));
    int i = 0;
    for (std::int64_t id : ids) {
        const Operator* op = operators.find(std::to_string(id));
        const std::string avatar = op ? op->avatar : std::string();
        const std::string path = avatar.empty() ? kDefaultAvatar : "assets/avatars/" + avatar;
        QString name;
        QString plain_name;
        if (op) {
            const std::string shown = op->name.empty() ? std::string("干员") : op->name;
            name = qs_isolated(shown);
            plain_name = qs(shown);
        }
        auto* card = new GachaCard(ui_.app.assets(), id, path, size, results_, name);
        card->setAccessibleName(plain_name.isEmpty() ? QString("没有抽到干员") : plain_name);
        if (id >= 0) {
            connect(card, &QPushButton::clicked, this,
                    [this, id] { ui_.scenes.push(OperatorEditArgs{id}); });
        } else {
            card->setEnabled(false);  // nobody was drawn: there is no operator to open
        }
        grid_->addWidget(card, i / kColumns, i % kColumns);
        cards_.push_back(card);
        ++i;
    }
    reveal_start_ = ui_.app.runtime().now();
    if (timer_ == 0) animation_step();
}

void Gacha::animation_step() {
    timer_ = 0;
    const double elapsed = ui_.app.runtime().now() - reveal_start_;
    bool done = true;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const double turn = (elapsed - static_cast<double>(i) * STAGGER) / TURN;
        cards_[i]->set_turn(turn);
        done = done && turn >= 1.0;
    }
    if (!done) timer_ = ui_.app.runtime().after(kFrame, life_.guard([this] { animation_step(); }));
}

// ------------------------------------------------------------------ codes

PageLayer* Gacha::redeem_dialog() const {
    return redeem_dialog_ && redeem_dialog_->isVisible() ? redeem_dialog_.data() : nullptr;
}

void Gacha::open_redeem() {
    if (redeem_dialog()) return;
    redeem_dialog_ = new PageLayer(this, "redeemCard", 340);
    QVBoxLayout* card = redeem_dialog_->card_layout();
    card->addWidget(plain_label("兑换码", redeem_dialog_->card(), "redeemTitle"));
    auto* hint = plain_label("每个兑换码可换 10 次招募，只能使用一次。", redeem_dialog_->card(),
                             "redeemHint");
    hint->setWordWrap(true);
    card->addWidget(hint);
    code_edit_ = new QLineEdit(redeem_dialog_->card());
    code_edit_->setObjectName("redeemEdit");
    code_edit_->setPlaceholderText("输入兑换码");
    code_edit_->setMaxLength(64);
    card->addWidget(code_edit_);
    code_error_ =
        plain_label("这个兑换码无效，或者已经用过了。", redeem_dialog_->card(), "redeemError");
    code_error_->hide();
    card->addWidget(code_error_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* cancel = new QPushButton("取消", redeem_dialog_->card());
    cancel->setObjectName("redeemCancel");
    cancel->setProperty("secondary", true);
    auto* confirm = new QPushButton("兑换", redeem_dialog_->card());
    confirm->setObjectName("redeemConfirm");
    confirm->setProperty("primary", true);
    for (QPushButton* b : {cancel, confirm}) {
        b->setMinimumHeight(40);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    card->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { close_redeem(); });
    connect(confirm, &QPushButton::clicked, this, [this] { confirm_redeem(); });
    connect(code_edit_, &QLineEdit::returnPressed, this, [this] { confirm_redeem(); });
    connect(code_edit_, &QLineEdit::textEdited, code_error_, &QWidget::hide);
    redeem_dialog_->open();
    code_edit_->setFocus();
}

void Gacha::confirm_redeem() {
    if (!redeem_dialog() || !code_edit_) return;
    const std::string code = text::trim(ss(code_edit_->text()));
    if (code.empty()) return;
    if (!ui_.app.gacha().redeem_code(code)) {
        // Left open with the code as typed, so a slip can be corrected.
        code_error_->show();
        return;
    }
    refresh_tickets();
    close_redeem();
}

void Gacha::close_redeem() {
    if (!redeem_dialog_) return;
    redeem_dialog_->hide();
    redeem_dialog_->deleteLater();
    code_edit_ = nullptr;
    code_error_ = nullptr;
}

}  // namespace ql
