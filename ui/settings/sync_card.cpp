#include "ui/settings/sync_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "core/calendar.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/toggle_switch.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"

namespace ql {

using setting_rows::text_button;

namespace {

constexpr int kShownConflicts = 5;

QLabel* hint(const QString& text, QWidget* parent, const char* name = "hubHint") {
    auto* l = plain_label(text, parent, name);
    l->setWordWrap(true);
    return l;
}

// A value as the user reads it: text as it is, anything else in its JSON form, kept short.
QString shown(const json& v) {
    std::string s = v.is_string() ? v.get<std::string>() : v.is_null() ? "（无）" : v.dump();
    QString q = qs_isolated(s);
    if (q.size() > 40) q = q.left(40) + "…";
    return "“" + q + "”";
}

// Which file a conflict was in, in the words of the app.
QString place_of(const std::string& path) {
    if (path.starts_with(MESSAGES_PREFIX)) return "聊天记录";
    if (path == SETTINGS_FILE) return "设置";
    if (path == CHATS_FILE) return "聊天列表";
    if (path == OPERATORS_FILE) return "干员资料";
    return qs_isolated(path);
}

}  // namespace

SyncCard::SyncCard(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("hubGroup");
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
    row->addLayout(words, 1);
    enabled_ = new ToggleSwitch(this);
    enabled_->setObjectName("syncEnabledSwitch");
    enabled_->setAccessibleName("在多台电脑间同步");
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
    conflicts_->setSpacing(8);
    layout->addLayout(conflicts_);

    connect(enabled_, &ToggleSwitch::toggled, this,
            [this](bool on) { ui_.app.settings().set_setting(SYNC_ENABLED_KEY, on); });
    const auto now = [this] { ui_.app.sync().sync_now(); };
    connect(retry_, &QPushButton::clicked, this, now);
    connect(sync_, &QPushButton::clicked, this, now);
    connections_ += ui_.app.sync().status_changed.connect(life_.guard([this] { refresh(); }));
    refresh();
}

void SyncCard::refresh() {
    const SyncStatus s = ui_.app.sync().status();
    const int offset = ui_.app.runtime().local_offset(ui_.app.runtime().now());
    QString line;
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
    failure_->setVisible(s.enabled && !s.running && !s.error.empty());
    failure_text_->setText("同步失败：" + qs(s.error));
    sync_->setVisible(s.enabled);
    sync_->setEnabled(!s.running);
    fill_conflicts();
}

void SyncCard::fill_conflicts() {
    while (QLayoutItem* item = conflicts_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    std::vector<std::pair<std::string, json>> rows;
    ui_.app.database().read_table(SYNC_CONFLICTS_FILE, [&](const json& t) {
        for (auto it = t.begin(); it != t.end(); ++it)
            if (it->is_object() && !js::is_true(*it, "taken")) rows.emplace_back(it.key(), *it);
    });
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return js::get_double(a.second, "time", 0) > js::get_double(b.second, "time", 0);
    });
    conflicts_title_->setVisible(!rows.empty());
    const int offset = ui_.app.runtime().local_offset(ui_.app.runtime().now());
    for (std::size_t i = 0; i < rows.size() && i < kShownConflicts; ++i) {
        const auto& [key, c] = rows[i];
        auto* box = new QWidget(this);
        box->setObjectName("syncConflict");
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        const double t = js::get_double(c, "time", 0);
        QString where = place_of(js::get_string(c, "path"));
        const std::string field = js::get_string(c, "field");
        if (!field.empty()) {
            where += " · " + qs_isolated(field);
        } else if (js::get_string(c, "path") == SETTINGS_FILE) {
            where += " · " + qs_isolated(js::get_string(c, "row"));
        }
        auto* text = hint(qs(calendar::local_hhmm(t, offset)) + "  " + where + "：保留 " +
                              shown(c["kept"]) + "，另一个是 " + shown(c["lost"]),
                          box);
        line->addWidget(text, 1);
        const bool takeable = !js::get_string(c, "row").empty() && !c["lost"].is_null() &&
                              !js::get_string(c, "path").starts_with(MESSAGES_PREFIX);
        if (takeable) {
            auto* take = text_button("改用另一个", "syncTakeOtherButton", box);
            connect(take, &QPushButton::clicked, this, [this, key = key] {
                ui_.app.sync().take_other_value(key);
                refresh();
            });
            line->addWidget(take, 0, Qt::AlignVCenter);
        }
        conflicts_->addWidget(box);
    }
    if (rows.size() > kShownConflicts)
        conflicts_->addWidget(
            hint("另有 " + QString::number(rows.size() - kShownConflicts) + " 条较早的记录", this));
}

}  // namespace ql
