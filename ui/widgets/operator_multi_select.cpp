/*
 * Lets the user tick operators in a list laid over a page and hands the ticked ids back in one
 * signal. Opening reads the operator table into rows, shows and places the card, and puts an event
 * filter on the whole application to catch the back keys. Confirming collects the ticks, keeps
 * them as the next preselection, closes and then emits; the other ways out drop the ticks. The
 * rows, kept in list order, are what the counter, the result and the card's height are all worked
 * out from.
 */
#include "ui/widgets/operator_multi_select.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/app_context.h"
#include "store/database.h"
#include "ui/chat/chat_common.h"
#include "ui/theme/palette.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "OperatorMultiSelect";
constexpr int kAvatarSize = 40;
constexpr int kTick = 22;
constexpr int kTickLeft = 18;

// Builds the text for the log: ids 3 and 12 give "[3, 12]", an empty list gives "[]".
std::string id_list_text(const std::vector<std::int64_t>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(ids[i]);
    }
    return out + "]";
}

// A copy of what a row needs, taken while the table is being read, so that sorting and widget
// creation can wait until the read is over.
struct Candidate {
    std::int64_t id;
    std::string key;  // the id's decimal text, the order of the list
    QString name;
    std::string avatar;
};

}  // namespace

// ------------------------------------------------------------------ row

OperatorSelectItem::OperatorSelectItem(const Assets& assets, std::int64_t operator_id,
                                       const QString& name, const std::string& avatar_path,
                                       QWidget* parent)
    : QAbstractButton(parent), id_(operator_id), name_(name) {
    setObjectName("operatorSelectItem");
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The name is drawn by a child label and the button has no text of its own, so a screen reader
    // needs it set here.
    setAccessibleName(name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    // The tick is painted, not laid out, so the left margin keeps its place free: 18 + 22 + 14 =
    // 54 pixels before the avatar.
    layout->setContentsMargins(kTickLeft + kTick + 14, 8, 16, 8);
    layout->setSpacing(12);
    auto* avatar = new AvatarView(kAvatarSize, this);
    avatar->setObjectName("pickerAvatar");
    // The avatar and the label let mouse events through to the button beneath, which is what makes
    // a click on them toggle the row.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // No image of its own: the place stays empty rather than showing someone else's face.
    avatar_path_ = avatar->set_image(assets, avatar_path, "");
    layout->addWidget(avatar);
    auto* label = new ElidedLabel(this, "pickerName");
    label->set_full_text(name);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

// The avatar plus the 8 pixel margins above and below, 56 in all. place() uses the same sum to
// work out the card's height, so the two must change together.
QSize OperatorSelectItem::sizeHint() const { return {240, kAvatarSize + 16}; }

// Paints from back to front: row background, tick, focus ring, divider. The avatar and name are
// child widgets and draw themselves on top.
void OperatorSelectItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    using theme::Role;
    const QColor teal = theme::color(Role::Accent);
    if (isChecked()) {
        p.fillRect(rect(), theme::color(Role::RowSelected));
    } else if (underMouse()) {
        p.fillRect(rect(), theme::color(Role::RowHover));
    }
    // Centred vertically: in a row 56 high the top is (56 - 22) / 2 = 17, so the circle spans 17
    // to 39.
    const QRectF tick(kTickLeft, (height() - kTick) / 2.0, kTick, kTick);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(teal);
        p.drawEllipse(tick);
        QPen pen(theme::color(Role::OnAccent), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF o = tick.topLeft();
        // These offsets are fixed points inside a 22 pixel circle and do not scale, so a change of
        // kTick needs new ones.
        const QPointF mark[] = {o + QPointF(6.2, 11.4), o + QPointF(9.6, 14.8),
                                o + QPointF(15.8, 8.2)};
        p.drawPolyline(mark, 3);
    } else {
        p.setPen(QPen(theme::color(Role::CheckRing), 1.6));
        p.setBrush(theme::color(Role::Surface));
        // Inset by half the 1.6 pen width, so the ring's outer edge matches the filled circle's
        // and the tick does not change size when toggled.
        p.drawEllipse(tick.adjusted(0.8, 0.8, -0.8, -0.8));
    }
    if (hasFocus()) {
        p.setPen(QPen(teal, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(tick.adjusted(-2, -2, 2, 2));
    }
    p.setPen(theme::color(Role::DividerSoft));
    // Half a pixel up centres the one pixel line on the row's last pixel line. It starts at 54,
    // level with the avatar.
    p.drawLine(QPointF(kTickLeft + kTick + 14, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ------------------------------------------------------------------ pop-up

OperatorMultiSelect::OperatorMultiSelect(AppContext& app, QWidget* page, const QString& title)
    : DimmedLayer(page), app_(app) {
    setObjectName("operatorPickerLayer");
    card_ = new QWidget(this);
    card_->setObjectName("operatorPicker");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    shadow->setColor(theme::color(theme::Role::Shadow, 70));
    card_->setGraphicsEffect(shadow);

    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* head = new QWidget(card_);
    head->setObjectName("pickerHead");
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(20, 14, 10, 10);
    head_row->setSpacing(8);
    head_row->addWidget(plain_label(title, head, "pickerTitle"));
    count_ = plain_label("", head, "pickerCount");
    // The counter takes the spare width even when its text is empty, which keeps the close button
    // at the right edge.
    head_row->addWidget(count_, 1);
    close_ = new QPushButton(QString(QChar(0x00D7)), head);
    close_->setObjectName("pickerClose");
    close_->setToolTip("关闭");
    close_->setAccessibleName("关闭");
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setFixedSize(34, 34);
    head_row->addWidget(close_);
    col->addWidget(head);

    scroll_ = new QScrollArea(card_);
    scroll_->setObjectName("pickerScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    content->setObjectName("pickerList");
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    empty_ = plain_label("还没有可以选择的干员", content, "pickerEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    list_->addWidget(empty_);
    // Rows are inserted ahead of the hint and this stretch, so a short list stays at the top
    // instead of spreading out.
    list_->addStretch(1);
    scroll_->setWidget(content);
    col->addWidget(scroll_, 1);

    auto* foot = new QWidget(card_);
    foot->setObjectName("pickerFoot");
    auto* buttons = new QHBoxLayout(foot);
    buttons->setContentsMargins(16, 12, 16, 16);
    buttons->setSpacing(12);
    cancel_ = new QPushButton("取消", foot);
    cancel_->setObjectName("pickerCancel");
    cancel_->setProperty("secondary", true);
    confirm_ = new QPushButton("确定", foot);
    confirm_->setObjectName("pickerConfirm");
    confirm_->setProperty("primary", true);
    for (QPushButton* b : {cancel_, confirm_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(40);
        buttons->addWidget(b, 1);
    }
    col->addWidget(foot);

    connect(close_, &QPushButton::clicked, this, &OperatorMultiSelect::close_picker);
    connect(cancel_, &QPushButton::clicked, this, &OperatorMultiSelect::close_picker);
    connect(confirm_, &QPushButton::clicked, this, &OperatorMultiSelect::confirm);
    hide();
}

// Covers destruction while the picker is still open, when the application filter is still
// installed.
OperatorMultiSelect::~OperatorMultiSelect() { set_watching_back(false); }

// Only stored here: rows already on screen keep their ticks until the next open() rebuilds them.
void OperatorMultiSelect::set_selected_ids(std::vector<std::int64_t> ids) {
    preselected_ = std::move(ids);
}

void OperatorMultiSelect::rebuild() {
    for (OperatorSelectItem* row : rows_) {
        list_->removeWidget(row);
        delete row;
    }
    rows_.clear();

    std::vector<Candidate> kept;
    std::size_t total = 0;
    app_.database().read_table(OPERATORS_FILE, [&](const json& ops) {
        const RecordTable<Operator> records(ops);
        for (const auto& [key, op] : records.rows()) {
            // Counted before the filters below, so the logged total includes locked operators.
            ++total;
            if (!op.is_unlocked) continue;
            // An id member that is no whole number gives way to the key.
            auto id = op.stored_id(key);
            if (!id) id = key_id(key);
            // With no usable id from either source there is nothing to report back for this
            // operator, so it gets no row.
            if (!id) continue;
            kept.push_back({*id, std::to_string(*id), qs(op.name_or("未知")),
                            avatar_asset(op.avatar_or("avatar_user.png"))});
        }
    });
    app_.runtime().log().info(kTag, "OperatorMultiSelect: 加载到干员总数=" + std::to_string(total));
    app_.runtime().log().info(kTag,
                              "OperatorMultiSelect: 已解锁干员数量=" + std::to_string(kept.size()));
    // The sort is stable, so records that share an id keep the order of the table.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });

    QWidget* content = scroll_->widget();
    int index = 0;
    for (const Candidate& c : kept) {
        auto* row = new OperatorSelectItem(app_.assets(), c.id, c.name, c.avatar, content);
        // Ticked before update_count is connected, so restoring the selection does not recount for
        // each row; the single call at the end does it. A preselected id without a row here is
        // simply not ticked, and is gone from the selection after a confirm.
        row->setChecked(std::find(preselected_.begin(), preselected_.end(), c.id) !=
                        preselected_.end());
        connect(row, &QAbstractButton::toggled, this, &OperatorMultiSelect::update_count);
        list_->insertWidget(index++, row);
        rows_.push_back(row);
    }
    empty_->setVisible(rows_.empty());
    update_count();
}

// Counts through checked_ids, so the number shown matches what confirm would hand over. With
// nothing ticked the label is blank.
void OperatorMultiSelect::update_count() {
    const std::size_t n = checked_ids().size();
    count_->setText(n ? QString("已选 %1").arg(n) : QString());
}

std::vector<std::int64_t> OperatorMultiSelect::checked_ids() const {
    std::vector<std::int64_t> ids;
    for (const OperatorSelectItem* row : rows_) {
        // An id of 0 or below is left out even when its row is ticked.
        if (row->isChecked() && row->operator_id() > 0) ids.push_back(row->operator_id());
    }
    return ids;
}

// The order matters: place() sizes the card from the rows and returns at once while the layer is
// hidden, so it has to follow both rebuild() and show(). The focus then moves to the card, away
// from whatever held it in the page.
void OperatorMultiSelect::open() {
    rebuild();
    show();
    raise();
    place();
    set_watching_back(true);
    card_->setFocus();
}

void OperatorMultiSelect::confirm() {
    // A second call after closing does nothing, so one opening yields at most one signal.
    if (!is_open()) return;
    std::vector<std::int64_t> ids = checked_ids();
    app_.runtime().log().info(kTag, "OperatorMultiSelect 确认选中: " + id_list_text(ids));
    preselected_ = ids;
    close_picker();
    // Emitted last and from a local copy: a slot finds the picker closed, and may set a new
    // selection or open it again without disturbing the ids it was given. An empty list is emitted
    // too when nothing is ticked.
    Q_EMIT operators_selected(ids);
}

// Leaves preselected_ alone, so ticks changed before a cancel are forgotten and the next open()
// starts from the earlier selection. Calling it while closed has no effect.
void OperatorMultiSelect::close_picker() {
    set_watching_back(false);
    hide();
}

void OperatorMultiSelect::set_watching_back(bool on) {
    // The flag pairs each install with one removal, however often open() or close_picker() is
    // called. Without an application object there is nothing to install on.
    if (on == watching_back_ || !qApp) return;
    watching_back_ = on;
    // An application filter installed later runs before the earlier ones, so the page stack's
    // own back handling never sees the key while this is open.
    if (on) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

void OperatorMultiSelect::place() {
    QWidget* page = parentWidget();
    if (!page || !isVisible()) return;
    setGeometry(page->rect());
    const int w = std::min(width() - 32, 420);
    // At least one row's height is reserved, which gives the hint room when the list is empty.
    const int rows_h = std::max<int>(1, static_cast<int>(rows_.size())) * (kAvatarSize + 16);
    const int chrome = 58 + 68;  // the head and the buttons
    // Three rows on a page 600 high: 126 + 168 + 4 = 298, below the limit of 504, so the list fits
    // whole. Twenty rows would need 1250, so the card stops at 504 and the list scrolls.
    const int h = std::min(height() - 96, chrome + rows_h + 4);
    // The floor of 186 keeps the head, the buttons and about one row in the card on a very low
    // page, even where that exceeds the 96 pixel allowance.
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, std::max(h, chrome + 60));
}

bool OperatorMultiSelect::eventFilter(QObject* watched, QEvent* event) {
    // The application filter also sees the page's events; those go to the base layer's handling
    // and skip the key check below.
    if (watched == parentWidget()) return DimmedLayer::eventFilter(watched, event);
    if (isVisible() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) {
            // Qt sends ShortcutOverride ahead of KeyPress for the same key. Both are swallowed,
            // but only the press closes: closing on the first would remove this filter, and the
            // press that follows would then reach the page beneath.
            if (event->type() == QEvent::KeyPress) close_picker();
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ql
