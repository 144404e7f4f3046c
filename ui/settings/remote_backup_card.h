/*
 * Declares the card that edits the WebDAV settings and shows what the remote backup service
 * answers. Public methods start a request or ask for confirmation, and the private show and fill
 * methods draw the results. The accessors hand out the live widgets, not copies of their values,
 * so a change made through them can fire the same handlers as the user's own input.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "backup/remote_backup_service.h"
#include "core/signal.h"
#include "ui/chat/chat_overlays.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class ToggleSwitch;
struct UiContext;

// WebDAV 远程备份 on the 数据与备份 page: the destination (address, user, password, folder), the
// end-to-end encryption with its passphrase, 测试连接, how the latest upload went (with 重试), and
// the list of the backups on the server, each restorable. Fields are saved as they are left.
class RemoteBackupCard final : public QWidget {
    Q_OBJECT
public:
    // `parent` holds the card, while `page` becomes the parent of the confirmation dialog. `ui` is
    // kept by reference and must outlive the card.
    RemoteBackupCard(UiContext& ui, QWidget* page, QWidget* parent);

    void test_connection();
    void show_remote_list();
    void ask_remote_restore(const RemoteArchive& archive);

    QLineEdit* url_field() const { return url_; }
    QLineEdit* user_field() const { return user_; }
    QLineEdit* password_field() const { return password_; }
    QLineEdit* folder_field() const { return folder_; }
    QLineEdit* passphrase_field() const { return passphrase_; }
    ToggleSwitch* enabled_switch() const { return enabled_; }
    ToggleSwitch* encrypt_switch() const { return encrypt_; }
    QLabel* test_result() const { return test_result_; }
    QPushButton* create_folder_button() const { return create_folder_; }
    QLabel* upload_status() const { return upload_status_; }
    QWidget* failure_box() const { return failure_; }
    QPushButton* retry_button() const { return retry_; }
    QVBoxLayout* remote_rows() const { return rows_; }
    QLabel* remote_note() const { return remote_note_; }
    // Null while no restore is being confirmed.
    ConfirmDialog* confirm_dialog() const { return confirm_; }

private:
    void save_fields();
    void show_status(const RemoteStatus& s);
    void show_test(const ConnectionReport& r);
    void show_note(const QString& text, bool error);
    // Replaces the whole list; an empty vector clears it.
    void fill_rows(const std::vector<RemoteArchive>& archives);

    UiContext& ui_;
    QWidget* page_;
    ToggleSwitch* enabled_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* folder_ = nullptr;
    ToggleSwitch* encrypt_ = nullptr;
    QLineEdit* passphrase_ = nullptr;
    QPushButton* test_ = nullptr;
    QLabel* test_result_ = nullptr;
    // Visible just after a test that found the folder missing.
    QPushButton* create_folder_ = nullptr;
    QLabel* upload_status_ = nullptr;
    QWidget* failure_ = nullptr;
    // Lies with retry_ inside failure_, so hiding the box hides both.
    QLabel* failure_text_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* remote_note_ = nullptr;
    // Turns null by itself when the dialog is destroyed.
    QPointer<ConfirmDialog> confirm_;
    Connections connections_;
    Lifetime life_;
};

}  // namespace ql
