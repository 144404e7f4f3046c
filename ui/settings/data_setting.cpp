/*
 * Shows the automatic backups and starts a backup, an export or a restore, and also raises toasts
 * when automatic backups or uploads fail. Backup, export and restore share one path: set_busy
 * disables the main buttons and shows progress, the backup service gets a guarded callback, and
 * that callback frees the buttons before it writes the outcome. The status label is shared by
 * progress and outcome, so the last write wins. The archive rows are rebuilt from the service when
 * a backup finishes, while the last-success line and the failure box also follow the service's
 * status signal.
 */
#include "ui/settings/data_setting.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "core/calendar.h"
#include "ui/chat/chat_overlays.h"
#include "ui/settings/remote_backup_card.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/sync_card.h"
#include "ui/settings/toggle_switch.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/toast.h"

namespace ql {

namespace {

constexpr int kColumnWidth = 640;
// Adds the finished card to `page` but returns the layout inside it, so whatever the caller adds
// lands under the title.
QVBoxLayout* card(QVBoxLayout* page, QWidget* parent, const QString& title) {
    auto* c = new QWidget(parent);
    c->setObjectName("hubGroup");
    c->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(c);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(plain_label(title, c, "hubCardTitle"));
    page->addWidget(c);
    return layout;
}

QLabel* hint(const QString& text, QWidget* parent) {
    auto* l = plain_label(text, parent, "hubHint");
    l->setWordWrap(true);
    return l;
}

// `kind` is the name of a dynamic property set to true, "primary" or "secondary" here, which a
// style sheet can select on. Without a focus policy, a click leaves the keyboard focus where it
// was.
QPushButton* button(const QString& text, const char* name, const char* kind, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty(kind, true);
    b->setMinimumHeight(42);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QString fs_text(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

// From 1 MiB up the size has one decimal, so 1572864 bytes read "1.5 MB". Below that it is rounded
// up to whole KB: 1025 bytes give (1025 + 1023) / 1024 = 2. An empty file would give 0 and is
// raised to "1 KB".
QString file_size_text(std::uint64_t bytes) {
    if (bytes >= 1024 * 1024) return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + " MB";
    return QString::number(std::max<std::uint64_t>(1, (bytes + 1023) / 1024)) + " KB";
}

DataSetting::DataSetting(UiContext& ui, QWidget* parent) : StackPage(ui, "数据与备份", parent) {
    setProperty("hubPage", "data");
    // On a wide window the column keeps a readable width, centred.
    auto [scroll, page] = centred_column(this, kColumnWidth, QMargins(16, 14, 16, 20), 12);
    QWidget* content = page->parentWidget();
    body()->addWidget(scroll, 1);

    QVBoxLayout* automatic = card(page, content, "自动备份");
    automatic->addWidget(
        hint("每天完成每日任务后，自动把全部聊天、设置和记忆备份一次。"
             "保留最近 7 天的备份，以及之前 4 周每周一份。",
             content));
    last_ = plain_label("", content, "dataLastBackup");
    automatic->addWidget(last_);
    const setting_rows::FailureLine failure =
        setting_rows::failure_line(content, "backupRetryButton");
    failure_ = failure.box;
    failure_text_ = failure.text;
    retry_ = failure.retry;
    connect(retry_, &QPushButton::clicked, this, &DataSetting::backup_now);
    automatic->addWidget(failure_);
    // A nested layout of its own lets refresh_backups empty and refill the rows without touching
    // the labels above or the button below.
    rows_ = new QVBoxLayout();
    rows_->setSpacing(0);
    automatic->addLayout(rows_);
    backup_ = button("立即备份", "backupNowButton", "secondary", content);
    automatic->addWidget(backup_);
    connect(backup_, &QPushButton::clicked, this, &DataSetting::backup_now);

    remote_ = new RemoteBackupCard(ui_, this, content);
    page->addWidget(remote_);
    page->addWidget(new SyncCard(ui_, content));

    QVBoxLayout* transfer = card(page, content, "导出与恢复");
    auto* keys_row = new QHBoxLayout();
    auto* keys_text = new QVBoxLayout();
    keys_text->setSpacing(2);
    keys_text->addWidget(plain_label("导出时包含 API 密钥", content, "hubSwitchLabel"));
    keys_text->addWidget(
        hint("也包括 WebDAV 密码和加密口令。导出的文件离开本机时，不含密钥更安全", content));
    keys_row->addLayout(keys_text, 1);
    keys_ = new ToggleSwitch(content);
    keys_->setObjectName("exportKeysSwitch");
    keys_->setAccessibleName("导出时包含 API 密钥");
    keys_row->addWidget(keys_, 0, Qt::AlignVCenter);
    transfer->addLayout(keys_row);
    export_ = button("导出全部数据…", "exportAllButton", "primary", content);
    transfer->addWidget(export_);
    connect(export_, &QPushButton::clicked, this, &DataSetting::choose_export);
    restore_ = button("从备份恢复…", "restoreButton", "secondary", content);
    transfer->addWidget(restore_);
    connect(restore_, &QPushButton::clicked, this, &DataSetting::choose_restore);
    transfer->addWidget(
        hint("恢复前会先完整检查备份文件；当前数据会移到数据目录中的 "
             "data.before-restore-（时间）文件夹保留，不会被删除。",
             content));

    // Hidden until show_status gives it text, so an idle page has no gap here. It has to exist
    // before the set_busy call at the end of this constructor.
    status_ = plain_label("", content, "dataStatus");
    status_->setWordWrap(true);
    status_->hide();
    page->addWidget(status_);
    page->addStretch(1);

    connections_ +=
        ui_.app.backup().backup_finished.connect(life_.guard([this](const std::string&) {
            refresh_backups();
            // An automatic backup that was under way when the page opened has finished.
            if (!ui_.app.backup().busy() && !backup_->isEnabled()) {
                set_busy({});
                show_status("备份完成", false);
            }
        }));
    connections_ += ui_.app.backup().backup_status_changed.connect(
        life_.guard([this](const BackupStatus& s) { show_backup_status(s); }));
    refresh_backups();
    // This page did not start the running backup and so has no callback for it; the
    // backup_finished handler above is what frees the buttons again.
    if (ui_.app.backup().busy()) set_busy("正在备份…");
}

// Fills the last-success line and the failure box independently, so an older good backup stays
// named while the box explains a newer failure. The offset is read once, for the present moment,
// and applied to both times.
void DataSetting::show_backup_status(const BackupStatus& s) {
    const int offset = ui_.app.runtime().local_offset(ui_.app.runtime().now());
    const auto when = [offset](double t) {
        return qs(calendar::local_date_text(t, offset) + " " + calendar::local_hhmm(t, offset));
    };
    if (s.last_good_date.empty()) {
        last_->setText("还没有自动备份");
    } else {
        // Without a positive time, only the stored date is known and it is shown as it stands.
        last_->setText("最近一次成功备份：" +
                       (s.last_good_time > 0 ? when(s.last_good_time) : qs(s.last_good_date)));
    }
    failure_->setVisible(s.failed);
    if (s.failed) {
        failure_text_->setText((s.automatic ? "自动备份失败（" : "备份失败（") + when(s.failed_at) +
                               "）：" + qs(s.error));
    }
}

void DataSetting::refresh_backups() {
    // takeAt hands over the layout item, which does not own its widget, so the two are released
    // separately, and the widget is read before the item is deleted. deleteLater waits for the
    // event loop, which keeps a row alive if one of its own signals is still being handled. An
    // empty layout returns null and ends the loop.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto backups = ui_.app.backup().list_backups();
    show_backup_status(ui_.app.backup().last_backup_status());
    for (const BackupInfo& b : backups) {
        // Created without a parent; adding it to rows_ below gives it to the widget that carries
        // the layout.
        auto* row = new QWidget();
        row->setObjectName("backupRow");
        row->setAttribute(Qt::WA_StyledBackground, true);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->addWidget(plain_label(qs(b.date), row, "backupDate"));
        line->addWidget(plain_label(file_size_text(b.size), row, "backupSize"));
        line->addStretch(1);
        auto* restore = new QPushButton("恢复", row);
        restore->setObjectName("backupRestoreButton");
        restore->setProperty("textButton", true);
        restore->setCursor(Qt::PointingHandCursor);
        restore->setFocusPolicy(Qt::NoFocus);
        // The path and date are copied into the handler because `b` belongs to a local list that
        // is gone by the time the button is pressed.
        connect(restore, &QPushButton::clicked, this, [this, path = b.path, date = b.date] {
            ask_restore(path, "自动备份 " + qs(date));
        });
        line->addWidget(restore);
        rows_->addWidget(row);
    }
}

// Empty text means idle: the buttons come back, but the old progress text stays until the caller
// follows with show_status. The three are switched together so that none of them can start work
// while another runs.
void DataSetting::set_busy(const QString& text) {
    for (QPushButton* b : {backup_, export_, restore_}) b->setEnabled(text.isEmpty());
    if (!text.isEmpty()) show_status(text, false);
}

void DataSetting::show_status(const QString& text, bool error) {
    status_->setText(text);
    // A style sheet does not re-evaluate its property selectors when a dynamic property changes.
    // Unpolishing and polishing again makes the label take on, or lose, the error look.
    status_->setProperty("error", error);
    status_->style()->unpolish(status_);
    status_->style()->polish(status_);
    status_->setVisible(!text.isEmpty());
}

// Serves both the backup button and the retry in the failure box. An empty error string means
// success, as it does in the export and restore callbacks.
void DataSetting::backup_now() {
    set_busy("正在备份…");
    ui_.app.backup().backup_now(life_.guard([this](const std::string& error) {
        set_busy({});
        if (error.empty()) {
            show_status("备份完成", false);
        } else if (!failure_->isHidden()) {
            show_status({}, false);  // the box under the list says why and offers the retry
        } else {
            show_status("备份失败：" + qs(error), true);
        }
    }));
}

void DataSetting::choose_export() {
    // The time is read once, so the date in the suggested name and the offset used for it belong
    // to the same moment.
    const double now = ui_.app.runtime().now();
    const QString name = "青鸾数据-" +
                         qs(calendar::local_date_text(now, ui_.app.runtime().local_offset(now))) +
                         ".zip";
    const QString path = choose_file_to_save(this, "导出全部数据", name, "压缩包 (*.zip)");
    if (path.isEmpty()) return;
    export_to(std::filesystem::path(path.toStdString()));
}

void DataSetting::export_to(const std::filesystem::path& target) {
    set_busy("正在导出…");
    // Read once before the work starts. The switch stays usable during the export, and flipping it
    // then changes neither what was asked of the service nor the message about keys at the end.
    const bool keys = keys_->isChecked();
    ui_.app.backup().export_all(
        target, keys, life_.guard([this, target, keys](const std::string& error) {
            set_busy({});
            if (error.empty()) {
                show_status(
                    "已导出到 " + fs_text(target) + (keys ? "（含 API 密钥，请妥善保管）" : ""),
                    false);
            } else {
                show_status("导出失败：" + qs(error), true);
            }
        }));
}

// The dialog opens in the backups folder but accepts an archive from elsewhere. The question shows
// the bare file name, while the full path goes on to the restore.
void DataSetting::choose_restore() {
    const QString path = choose_file_to_open(this, "从备份恢复", "青鸾备份 (*.zip);;所有文件 (*)",
                                             fs_text(ui_.app.backup().backups_dir()));
    if (path.isEmpty()) return;
    const std::filesystem::path archive(path.toStdString());
    ask_restore(archive, QString::fromStdString(archive.filename().string()));
}

// Rows and the file dialog both lead here, and start_restore runs from the dialog's confirm
// handler. confirm_ is a QPointer that turns null when the dialog is destroyed, so a second
// request is ignored while one question is open and accepted afterwards.
void DataSetting::ask_restore(const std::filesystem::path& archive, const QString& label) {
    if (confirm_) return;
    confirm_ = new ConfirmDialog(this,
                                 "从「" + label +
                                     "」恢复全部数据？\n\n"
                                     "备份会先完整检查一遍。当前的聊天和设置会移到 "
                                     "data.before-restore- 文件夹中保留，随后应用重新载入。",
                                 "恢复", [this, archive] { start_restore(archive); });
    confirm_->setObjectName("restoreConfirm");
}

// An empty error here means the archive passed its check and the restore is going ahead, not that
// it is done, hence the wording of the message. On an error the page tells the user that the data
// stayed as it was.
void DataSetting::start_restore(const std::filesystem::path& archive) {
    set_busy("正在检查备份…");
    ui_.app.backup().restore(archive, life_.guard([this](const std::string& error) {
        set_busy({});
        if (error.empty()) {
            show_status("备份检查无误，正在恢复…", false);
        } else {
            show_status("没有恢复，数据保持原样：" + qs(error), true);
        }
    }));
}

void announce_backup_failures(UiContext& ui, QWidget* window) {
    // Lives and goes with the window; the flag keeps a failure that repeats from nagging.
    struct Announcer : QObject {
        using QObject::QObject;
        Connections connections;
        bool told = false;
        bool told_remote = false;
    };
    // The window owns the announcer, and the announcer holds the connections, so the handlers that
    // capture both raw pointers are dropped along with them.
    auto* a = new Announcer(window);
    a->connections +=
        ui.app.backup().backup_status_changed.connect([a, window](const BackupStatus& s) {
            // Any good backup, manual or automatic, re-arms the note. Two automatic failures in a
            // row give one toast; failure, success, failure gives two. A failed manual backup
            // neither shows a toast nor changes the flag, since the page reports it.
            if (!s.failed) {
                a->told = false;
            } else if (s.automatic && !a->told) {
                a->told = true;
                show_toast(window,
                           "自动备份失败：" + qs(s.cause) + "。\n原因和重试见 设置 → 数据与备份。",
                           true);
            }
        });
    // The upload to WebDAV retries by itself; the user hears of it once per run of failures.
    a->connections +=
        ui.app.remote_backup().status_changed.connect([a, window](const RemoteStatus& s) {
            // A retry in progress is not yet a success, so it must not clear the flag. Failed,
            // uploading, failed counts as one run and gives one toast; a status that is neither
            // failed nor uploading ends the run.
            if (!s.failed) {
                if (!s.uploading) a->told_remote = false;
            } else if (!a->told_remote) {
                a->told_remote = true;
                show_toast(window,
                           "备份没有上传到 WebDAV：" + qs(s.cause) +
                               "。\n原因和重试见 设置 → 数据与备份。",
                           true);
            }
        });
}

}  // namespace ql
