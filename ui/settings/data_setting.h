#pragma once

#include <QPointer>
#include <filesystem>
#include <string>

#include "core/signal.h"
#include "ui/chat/chat_overlays.h"
#include "ui/hub/stack_page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ql {

class ToggleSwitch;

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

private:
    void choose_export();
    void choose_restore();
    void start_restore(const std::filesystem::path& archive);
    void refresh_backups();
    void set_busy(const QString& text);
    void show_status(const QString& text, bool error);

    QLabel* status_ = nullptr;
    QLabel* last_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    ToggleSwitch* keys_ = nullptr;
    QPushButton* backup_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPointer<ConfirmDialog> confirm_;
    Connections connections_;
    // Backups finish on the worker's schedule, perhaps after the page is gone.
    Lifetime life_;
};

// "1.2 MB", "356 KB": how big an archive is, for the user.
QString file_size_text(std::uint64_t bytes);

}  // namespace ql
