/*
 * Shows the state of multi-device sync and the open conflicts, both read from the sync service in
 * ui_.app. The constructor builds the fixed widgets and connects them; refresh() then sets their
 * texts and visibility from one status value and has fill_conflicts() rebuild the conflict rows.
 * The switch writes a setting and the buttons call the service, so the card itself changes on
 * status_changed, or right after a conflict's other value is taken. The free functions ahead of
 * the class turn stored paths, row ids, fields and JSON values into words for those rows.
 */
#include "ui/settings/sync_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/app_context.h"
#include "core/calendar.h"
#include "store/records.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/toggle_switch.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"

namespace ql {

using setting_rows::text_button;

namespace {

// The most conflicts that get a row of their own: of 7 open ones, 5 are drawn and a closing line
// counts the other 2.
constexpr int kShownConflicts = 5;

QLabel* hint(const QString& text, QWidget* parent, const char* name = "hubHint") {
    auto* l = plain_label(text, parent, name);
    l->setWordWrap(true);
    return l;
}

// A value as the user reads it: text as it is, anything else in its JSON form, kept short.
QString shown(const json& v) {
    // Strings are taken out with get so that they show without JSON quotes and escapes; a number
    // or boolean goes through dump, so true reads “true”.
    std::string s = v.is_string() ? v.get<std::string>() : v.is_null() ? "（无）" : v.dump();
    QString q = qs_isolated(s);
    // The limit counts UTF-16 units before the quotes are added: 40 stay whole, 41 become 40 and
    // an ellipsis.
    if (q.size() > 40) q = q.left(40) + "…";
    return "“" + q + "”";
}

// Which table a conflict was in, in the words of the app; a file it does not know, as it is.
QString place_of(const std::string& path) {
    static const std::map<std::string, QString> kTables{
        {std::string(SETTINGS_FILE), "设置"},
        {std::string(CHATS_FILE), "聊天列表"},
        {std::string(OPERATORS_FILE), "干员资料"},
        {"dynamics.json", "动态"},
        {"comments.json", "动态评论"},
        {"reminders.json", "动态提醒"},
        {std::string(NOTES_FILE), "薇琳的纸条"},
        {"user.json", "个人资料"},
        {"user_impressions.json", "干员对你的印象"},
        {"velin_state.json", "薇琳的状态"},
        {"newspapers.json", "青鸾日报"},
        {"gacha_history.json", "寻访记录"},
        {std::string(SYNC_CONFLICTS_FILE), "冲突记录"},
    };
    // Message files share a prefix and differ in the rest of the path, so they are matched before
    // the exact lookup, which could not list them.
    if (path.starts_with(MESSAGES_PREFIX)) return "聊天记录";
    if (const auto it = kTables.find(path); it != kTables.end()) return it->second;
    return qs_isolated(path);
}

// A field (or a setting's key) as the user knows it; one that is not listed, as it is.
QString field_label(const std::string& field) {
    // Row fields and setting keys share this map because row_label() sends setting keys here too;
    // a key used in both places can have just one label.
    static const std::map<std::string, QString> kFields{
        // rows
        {"content", "内容"},
        {"revoked", "撤回"},
        {"edited", "修改"},
        {"name", "名称"},
        {"nickname", "昵称"},
        {"avatar", "头像"},
        {"bio", "简介"},
        {"gender", "性别"},
        {"private_prompt", "私聊设定"},
        {"group_prompt", "群聊设定"},
        {"group_rules", "群规"},
        {"member_ids", "群成员"},
        {"muted_members", "禁言的成员"},
        {"is_pinned", "置顶"},
        {"pinned_time", "置顶时间"},
        {"hidden", "隐藏"},
        {"unread", "未读数"},
        {"read", "已读"},
        {"is_read", "已读"},
        {"likes", "点赞"},
        {"affection", "好感度"},
        {"emotion", "心情"},
        {"current_state", "当前状态"},
        {"impression", "印象"},
        {"summary", "摘要"},
        {"keywords", "关键词"},
        {"active_rate", "活跃度"},
        {"mode", "模式"},
        {"voice", "声音"},
        {"timestamp", "时间"},
        // settings
        {"temperature", "温度"},
        {"model", "模型"},
        {"model_name", "模型"},
        {"model_provider", "模型服务商"},
        {"max_rounds", "记住的对话轮数"},
        {"internet_enabled", "联网搜索"},
        {"notifications_enabled", "新消息通知"},
        {"tts_enabled", "语音回复"},
        {"tts_voice_id", "音色 ID"},
        {"newspaper_enabled", "启用日报"},
        {"newspaper_city", "所在城市（天气）"},
        {"newspaper_model", "日报模型"},
        {"newspaper_provider", "日报服务商"},
        {"stt_model", "语音识别模型"},
        {"custom_api_base", "自定义接口地址"},
        {"webdav_enabled", "自动备份到网盘"},
        {"webdav_encrypt", "加密备份"},
    };
    if (const auto it = kFields.find(field); it != kFields.end()) return it->second;
    return qs_isolated(field);
}

// The names a chat and an operator go by ("" when the row is gone or has none).
std::string chat_name(UiContext& ui, const std::string& key) {
    std::string name;
    // The name is copied out inside the callback, so nothing points into the table once the read
    // is over.
    ui.app.database().read_table(CHATS_FILE, [&](const json& t) {
        if (const json* r = js::find(t, key))
            if (auto chat = Chat::peek(*r)) name = chat->name;
    });
    return name;
}

// Works like chat_name(), on the operators' table; row_label() also uses it for private chats that
// have no name.
std::string operator_name(UiContext& ui, const std::string& key) {
    std::string name;
    ui.app.database().read_table(OPERATORS_FILE, [&](const json& t) {
        if (const json* r = js::find(t, key))
            if (auto op = Operator::from_json(*r)) name = op->name;
    });
    return name;
}

// Where in the table: a setting by its name, a chat or an operator by theirs, a line of a chat
// or a note by what it is; "" when the row adds nothing the user can read.
QString row_label(UiContext& ui, const std::string& path, const std::string& row) {
    if (row.empty()) return {};
    // In the settings table the row id is itself the setting's key, so "temperature" gets its
    // label from the field map.
    if (path == SETTINGS_FILE) return field_label(row);
    std::string name;
    if (path == CHATS_FILE) {
        name = chat_name(ui, row);
        return name.empty() ? qs_isolated(row) : qs_isolated(name);
    }
    if (path == OPERATORS_FILE) {
        name = operator_name(ui, row);
        return name.empty() ? qs_isolated(row) : qs_isolated(name);
    }
    // The chat's key is what stands between the prefix and the 5 characters of ".json". For a file
    // ending in "private_x.json" that is "private_x"; if that chat has no name, dropping the 8
    // characters of "private_" leaves "x" to look up as an operator.
    if (path.starts_with(MESSAGES_PREFIX) && path.ends_with(".json")) {
        // A line of a chat: the chat's name says more than the line's number.
        const std::string chat =
            path.substr(MESSAGES_PREFIX.size(), path.size() - MESSAGES_PREFIX.size() - 5);
        name = chat_name(ui, chat);
        // A private chat is named after its operator.
        if (name.empty() && chat.starts_with("private_")) name = operator_name(ui, chat.substr(8));
        return name.empty() ? QString("一条消息") : qs_isolated(name);
    }
    if (path == NOTES_FILE) return "一张纸条";
    // For the remaining tables the caller leaves this part out and shows the table and the field.
    return {};
}

// Every id but this device's reads the same, so two other devices are not told apart.
QString device_of(UiContext& ui, const std::string& device) {
    return device == ui.app.sync().device_id() ? "本机" : "另一台设备";
}

}  // namespace

// The widgets are children of the card and go with it; ui is kept as a reference and has to
// outlive the card.
SyncCard::SyncCard(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("hubGroup");
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(plain_label("同步", this, "hubCardTitle"));

    auto* row = new QHBoxLayout();
    auto* words = new QVBoxLayout();
    words->setSpacing(2);
    words->addWidget(plain_label("在多台电脑间同步", this, "hubSwitchLabel"));
    words->addWidget(
        hint("通过上面的 WebDAV 网盘，让家里和公司的电脑用同一份聊天。"
             "数据用加密口令加密后才离开本机；API 密钥和窗口位置不同步。",
             this));
    // The stretch gives the words all spare width, which keeps the switch at the right edge.
    row->addLayout(words, 1);
    enabled_ = new ToggleSwitch(this);
    enabled_->setObjectName("syncEnabledSwitch");
    enabled_->setAccessibleName("在多台电脑间同步");
    // Set before toggled is connected further down, so showing the stored state does not write the
    // setting again.
    enabled_->setChecked(ui_.app.sync().enabled());
    row->addWidget(enabled_, 0, Qt::AlignVCenter);
    layout->addLayout(row);

    status_ = plain_label("", this, "dataLastBackup");
    status_->setObjectName("syncStatus");
    status_->setWordWrap(true);
    layout->addWidget(status_);

    const setting_rows::FailureLine failure = setting_rows::failure_line(this, "syncRetryButton");
    failure_ = failure.box;
    failure_text_ = failure.text;
    retry_ = failure.retry;
    layout->addWidget(failure_);

    sync_ = new QPushButton("立即同步", this);
    sync_->setObjectName("syncNowButton");
    sync_->setProperty("secondary", true);
    sync_->setMinimumHeight(42);
    sync_->setCursor(Qt::PointingHandCursor);
    sync_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(sync_);

    conflicts_title_ = plain_label("冲突记录", this, "hubFieldLabel");
    layout->addWidget(conflicts_title_);
    conflicts_ = new QVBoxLayout();
    conflicts_->setSpacing(12);
    layout->addLayout(conflicts_);

    connect(enabled_, &ToggleSwitch::toggled, this,
            [this](bool on) { ui_.app.settings().set_setting(SYNC_ENABLED_KEY, on); });
    const auto now = [this] { ui_.app.sync().sync_now(); };
    connect(retry_, &QPushButton::clicked, this, now);
    connect(sync_, &QPushButton::clicked, this, now);
    // This signal is not a Qt one, so Qt does not end the subscription with the card; connections_
    // and life_ tie the callback to it instead.
    connections_ += ui_.app.sync().status_changed.connect(life_.guard([this] { refresh(); }));
    // Fills the card at once; until the first status_changed it would otherwise stay without a
    // status.
    refresh();
}

void SyncCard::refresh() {
    const SyncStatus s = ui_.app.sync().status();
    const int offset = ui_.app.runtime().local_offset(ui_.app.runtime().now());
    QString line;
    // The order decides what wins: a running sync hides the last time, and the last time shows
    // even with sync off. With sync off and no sync so far, the line stays empty and is hidden.
    if (s.running) {
        line = "正在同步…";
    } else if (s.last_synced > 0) {
        line = "上次同步：" + qs(calendar::local_date_text(s.last_synced, offset) + " " +
                                 calendar::local_hhmm(s.last_synced, offset));
    } else if (s.enabled) {
        line = "还没有同步过";
    }
    status_->setText(line);
    status_->setVisible(!line.isEmpty());
    // An old error disappears while a new attempt runs, and also when sync is off.
    failure_->setVisible(s.enabled && !s.running && !s.error.empty());
    failure_text_->setText("同步失败：" + qs(s.error));
    sync_->setVisible(s.enabled);
    sync_->setEnabled(!s.running);
    fill_conflicts();
}

void SyncCard::fill_conflicts() {
    while (QLayoutItem* item = conflicts_->takeAt(0)) {
        // deleteLater, because refresh() can run from a click on a button inside one of these
        // boxes; deleting the box at once would destroy the button while it is still emitting
        // clicked. The layout item has no such tie and is deleted directly, as takeAt hands over
        // its ownership.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const std::vector<SyncConflict> rows = ui_.app.sync().open_conflicts();
    conflicts_title_->setVisible(!rows.empty());
    const int offset = ui_.app.runtime().local_offset(ui_.app.runtime().now());
    // Takes rows from the front, and the closing line calls the rest older, so this counts on
    // open_conflicts() giving the newest first.
    for (std::size_t i = 0; i < rows.size() && i < kShownConflicts; ++i) {
        const SyncConflict& c = rows[i];
        auto* box = new QWidget(this);
        box->setObjectName("syncConflict");
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        const double t = c.time;
        const std::string& path = c.path;
        const std::string& row = c.row;
        const std::string& field = c.field;
        // Built from the parts that have something to say: a "temperature" row in the settings
        // with no field reads "设置 · 温度".
        QString where = place_of(path);
        if (const QString r = row_label(ui_, path, row); !r.isEmpty()) where += " · " + r;
        if (!field.empty()) where += " · " + field_label(field);
        auto* head =
            plain_label(qs(calendar::local_hhmm(t, offset)) + "  " + where, box, "hubSwitchLabel");
        head->setObjectName("syncConflictPlace");
        head->setWordWrap(true);
        lines->addWidget(head);
        lines->addWidget(
            hint("保留（" + device_of(ui_, c.kept_device) + "）：" + shown(c.kept), box));
        auto* other = new QHBoxLayout();
        other->setContentsMargins(0, 0, 0, 0);
        other->addWidget(
            hint("另一个（" + device_of(ui_, c.lost_device) + "）：" + shown(c.lost), box), 1);
        // The other value can be taken when the conflict names a row, the lost value is not null
        // and the path is not a message file. Other conflicts are shown without a button.
        const bool takeable =
            !row.empty() && !c.lost.is_null() && !path.starts_with(MESSAGES_PREFIX);
        if (takeable) {
            auto* take = text_button("采用这个", "syncTakeOtherButton", box);
            take->setAccessibleName("采用另一个值");
            // The key is copied into the handler because c refers into rows, which is gone by the
            // time of a click.
            connect(take, &QPushButton::clicked, this, [this, key = c.key] {
                ui_.app.sync().take_other_value(key);
                refresh();
            });
            other->addWidget(take, 0, Qt::AlignVCenter);
        }
        lines->addLayout(other);
        conflicts_->addWidget(box);
    }
    // The count goes into the same layout as the rows, so the next clearing removes it too.
    if (rows.size() > kShownConflicts)
        conflicts_->addWidget(
            hint("另有 " + QString::number(rows.size() - kShownConflicts) + " 条较早的记录", this));
}

}  // namespace ql
