#pragma once

#include <QPointer>
#include <filesystem>
#include <string>

#include "backup/backup_service.h"
#include "core/signal.h"
#include "ui/chat/chat_overlays.h"
#include "ui/hub/stack_page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ql {

class ToggleSwitch;
class RemoteBackupCard;

// 数据与备份: the automatic backups (listed, one restorable from its row), a backup now, the
// export of everything and the restore from a chosen archive. The work runs in the backup
// service; this page starts it and says how it went.
class DataSetting : public StackPage {
    Q_OBJECT
public:
    DataSetting(UiContext& ui, QWidget* parent);

    void backup_now();
    void export_to(const std::filesystem::path& target);
    // Asks first; `label` names the archive in the question.
    void ask_restore(const std::filesystem::path& archive, const QString& label);

    QLabel* status() const { return status_; }
    ToggleSwitch* keys_switch() const { return keys_; }
    ConfirmDialog* confirm_dialog() const { return confirm_; }
    QVBoxLayout* backup_rows() const { return rows_; }
    QLabel* last_backup() const { return last_; }
    // Shown while the latest backup into backups/ has failed: why, and a retry.
    QWidget* failure_box() const { return failure_; }
    QPushButton* retry_button() const { return retry_; }
    RemoteBackupCard* remote_card() const { return remote_; }

private:
    void choose_export();
    void choose_restore();
    void start_restore(const std::filesystem::path& archive);
    void refresh_backups();
    void show_backup_status(const BackupStatus& status);
    void set_busy(const QString& text);
    void show_status(const QString& text, bool error);

    QLabel* status_ = nullptr;
    QLabel* last_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failure_text_ = nullptr;
    QPushButton* retry_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    ToggleSwitch* keys_ = nullptr;
    RemoteBackupCard* remote_ = nullptr;
    QPushButton* backup_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPointer<ConfirmDialog> confirm_;
    Connections connections_;
    // Backups finish on the worker's schedule, perhaps after the page is gone.
    Lifetime life_;
};

// Tells the user once, in a note on `window`, when a daily backup (or its upload to WebDAV)
// fails while the app runs (the 数据与备份 page shows the failure until it succeeds again).
void announce_backup_failures(UiContext& ui, QWidget* window);

// "1.2 MB", "356 KB": how big an archive is, for the user.
QString file_size_text(std::uint64_t bytes);

}  // namespace ql
