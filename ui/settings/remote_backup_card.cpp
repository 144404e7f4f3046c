/*
 * Builds the WebDAV backup card and links its controls to the settings and the remote backup
 * service. The service calls made here pass no address or password, so the fields are written to
 * the settings before a test or a listing starts. Answers come back through callbacks guarded by
 * life_, which show them in the card's labels and enable the button that was waiting. Upload
 * progress takes another path: the service's status_changed signal leads to show_status().
 */
#include "ui/settings/remote_backup_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "core/calendar.h"
#include "ui/settings/data_setting.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/toggle_switch.h"
#include "ui/theme/palette.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"

namespace ql {

using setting_rows::text_button;

namespace {

QLabel* hint(const QString& text, QWidget* parent, const char* name = "hubHint") {
    auto* l = plain_label(text, parent, name);
    l->setWordWrap(true);
    return l;
}

// Secret fields show dots, and the input method is asked neither to predict the text nor to
// remember it.
QLineEdit* field(QWidget* parent, const char* name, const QString& placeholder, bool secret) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    if (secret) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    return edit;
}

// Adding field_widget to the layout makes it a child of the row, so the parent it was created with
// matters just until then.
QWidget* labelled(const QString& label, QWidget* field_widget, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plain_label(label, row, "hubFieldLabel"));
    layout->addWidget(field_widget);
    return row;
}

// The words take the spare width, so the toggle sits at the right edge. Its label is a separate
// widget, so the toggle gets the same text as its accessible name for screen readers.
QWidget* switch_line(const QString& label, const QString& text, ToggleSwitch* toggle,
                     QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* words = new QVBoxLayout();
    words->setSpacing(2);
    words->addWidget(plain_label(label, row, "hubSwitchLabel"));
    words->addWidget(hint(text, row));
    layout->addLayout(words, 1);
    toggle->setParent(row);
    toggle->setAccessibleName(label);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QPushButton* wide_button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("secondary", true);
    b->setMinimumHeight(42);
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus in the field being edited, so that field's editingFinished
    // does not fire. This is why test_connection() and show_remote_list() call save_fields()
    // themselves.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// The widgets are filled from the settings first and connected afterwards, so showing the stored
// values does not trigger the handlers that write them back.
RemoteBackupCard::RemoteBackupCard(UiContext& ui, QWidget* page, QWidget* parent)
    : QWidget(parent), ui_(ui), page_(page) {
    setObjectName("hubGroup");
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(plain_label("WebDAV 远程备份", this, "hubCardTitle"));
    layout->addWidget(
        hint("每次备份完成后，把它上传到你自己的 WebDAV 网盘（坚果云、Nextcloud "
             "等），本机硬盘坏了也不怕。网盘上同样保留最近 7 天和之前 4 周的备份。",
             this));

    SettingService& settings = ui_.app.settings();
    enabled_ = new ToggleSwitch(this);
    enabled_->setObjectName("webdavEnabledSwitch");
    enabled_->setChecked(settings.get(kWebdavEnabled));
    layout->addWidget(
        switch_line("上传到 WebDAV", "开启后，自动备份和立即备份都会上传", enabled_, this));

    url_ = field(this, "webdavUrlField", "https://dav.jianguoyun.com/dav/", false);
    url_->setText(qs(settings.get(kWebdavUrl)));
    layout->addWidget(labelled("服务器地址", url_, this));
    user_ = field(this, "webdavUserField", "登录网盘的用户名或邮箱", false);
    user_->setText(qs(settings.get(kWebdavUser)));
    layout->addWidget(labelled("用户名", user_, this));
    password_ = field(this, "webdavPasswordField", "坚果云请填写第三方应用密码", true);
    password_->setText(qs(settings.get(kWebdavPassword)));
    layout->addWidget(labelled("密码", password_, this));
    folder_ = field(this, "webdavFolderField", qs(DEFAULT_WEBDAV_FOLDER), false);
    folder_->setText(qs(settings.get(kWebdavFolder)));
    layout->addWidget(labelled("文件夹", folder_, this));

    // With no encryption choice stored, the switch follows the passphrase: on if there is one, off
    // if not. An explicit choice wins over this default.
    const bool has_passphrase = !settings.get(kWebdavPassphrase).empty();
    encrypt_ = new ToggleSwitch(this);
    encrypt_->setObjectName("webdavEncryptSwitch");
    encrypt_->setChecked(settings.get(kWebdavEncrypt, has_passphrase));
    layout->addWidget(switch_line("端到端加密", "上传前在本机加密，网盘服务商和其他人都看不到内容",
                                  encrypt_, this));
    passphrase_ = field(this, "webdavPassphraseField", "只保存在本机，不会上传", true);
    passphrase_->setText(qs(settings.get(kWebdavPassphrase)));
    layout->addWidget(labelled("加密口令", passphrase_, this));
    layout->addWidget(
        hint("请记住这个口令：忘记后，已加密的备份谁也无法恢复，包括我们。"
             "在另一台电脑上恢复时，也需要它。",
             this, "webdavPassphraseWarning"));

    auto* tests = new QHBoxLayout();
    tests->setSpacing(8);
    test_ = wide_button("测试连接", "webdavTestButton", this);
    tests->addWidget(test_, 1);
    list_ = wide_button("查看远程备份", "webdavListButton", this);
    tests->addWidget(list_, 1);
    layout->addLayout(tests);
    test_result_ = plain_label("", this, "dataStatus");
    test_result_->setObjectName("webdavTestResult");
    test_result_->setWordWrap(true);
    test_result_->hide();
    layout->addWidget(test_result_);
    create_folder_ = text_button("创建文件夹", "webdavCreateFolderButton", this);
    create_folder_->hide();
    layout->addWidget(create_folder_, 0, Qt::AlignLeft);

    upload_status_ = plain_label("", this, "dataLastBackup");
    upload_status_->setObjectName("webdavUploadStatus");
    upload_status_->setWordWrap(true);
    layout->addWidget(upload_status_);
    const setting_rows::FailureLine failure = setting_rows::failure_line(this, "webdavRetryButton");
    failure_ = failure.box;
    failure_text_ = failure.text;
    retry_ = failure.retry;
    layout->addWidget(failure_);

    remote_note_ = hint("", this);
    remote_note_->setObjectName("webdavRemoteNote");
    remote_note_->hide();
    layout->addWidget(remote_note_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(0);
    layout->addLayout(rows_);

    // Each field is saved as it is left, so the daily upload uses what the page shows.
    for (QLineEdit* e : {url_, user_, password_, folder_, passphrase_}) {
        connect(e, &QLineEdit::editingFinished, this, &RemoteBackupCard::save_fields);
    }
    // The fields are stored before the switch, so by the time uploading is on, the settings hold
    // the address and account shown here. The status is drawn again because its text depends on
    // the enabled state when nothing has been uploaded yet.
    connect(enabled_, &ToggleSwitch::toggled, this, [this](bool on) {
        save_fields();
        ui_.app.settings().set(kWebdavEnabled, on);
        show_status(ui_.app.remote_backup().status());
    });
    // This also runs when save_fields() turns the switch on by itself, and that is how the
    // automatic choice gets stored.
    connect(encrypt_, &ToggleSwitch::toggled, this,
            [this](bool on) { ui_.app.settings().set(kWebdavEncrypt, on); });
    connect(test_, &QPushButton::clicked, this, &RemoteBackupCard::test_connection);
    connect(list_, &QPushButton::clicked, this, &RemoteBackupCard::show_remote_list);
    connect(retry_, &QPushButton::clicked, this, [this] { ui_.app.remote_backup().retry_now(); });
    connect(create_folder_, &QPushButton::clicked, this, [this] {
        create_folder_->setEnabled(false);
        // The guard ties the answer to the card's lifetime, since the request may finish after the
        // page is closed.
        ui_.app.remote_backup().create_folder(life_.guard([this](const std::string& error) {
            create_folder_->setEnabled(true);
            if (error.empty()) {
                // The new test replaces the message about the missing folder and hides the button,
                // unless the folder is still reported missing.
                test_connection();
            } else {
                // Any outcome other than NoFolder hides the create button, so after a failure the
                // user tests again to get it back.
                show_test({DavCheck::Other, "无法创建文件夹：" + error});
            }
        }));
    });
    connections_ += ui_.app.remote_backup().status_changed.connect(
        life_.guard([this](const RemoteStatus& s) { show_status(s); }));
    // The signal reports changes from now on; the state the service is already in has to be asked
    // for once.
    show_status(ui_.app.remote_backup().status());
}

// Writes the fields whose text differs from the stored value, so leaving an unchanged field costs
// no write. Address, user and folder are trimmed, while the password and passphrase are kept
// exactly as typed, because a space may belong to them.
void RemoteBackupCard::save_fields() {
    SettingService& settings = ui_.app.settings();
    const auto store = [&](const TextSetting& key, QLineEdit* e, bool trim) {
        const std::string value = ss(trim ? e->text().trimmed() : e->text());
        if (settings.get(key, "") != value) settings.set(key, value);
    };
    store(kWebdavUrl, url_, true);
    store(kWebdavUser, user_, true);
    store(kWebdavPassword, password_, false);
    store(kWebdavFolder, folder_, true);
    // Must be read before the passphrase is stored; afterwards the first passphrase could not be
    // told from a changed one.
    const bool had_passphrase = !settings.get(kWebdavPassphrase).empty();
    store(kWebdavPassphrase, passphrase_, false);
    // The first passphrase switches encryption on, unless the user chose otherwise before.
    if (!had_passphrase && !passphrase_->text().isEmpty() && !settings.has(kWebdavEncrypt)) {
        // The toggled handler stores the setting, so has(kWebdavEncrypt) is true from then on. If
        // the user later switches encryption off, changing the passphrase does not switch it on
        // again.
        encrypt_->setChecked(true);
    }
}

// Picks one line in order of urgency: a running upload, then the last finished one, then the note
// that there is none yet. With nothing uploading, last_time 0 and uploads switched off, the line
// stays empty and its label is hidden.
void RemoteBackupCard::show_status(const RemoteStatus& s) {
    const int offset = ui_.app.runtime().local_offset(ui_.app.runtime().now());
    const auto when = [offset](double t) {
        return qs(calendar::local_date_text(t, offset) + " " + calendar::local_hhmm(t, offset));
    };
    QString line;
    if (s.uploading) {
        line = "正在上传 " + qs(s.pending) + "…";
    } else if (s.last_time > 0) {
        line = "最近一次上传：" + when(s.last_time) + "（" + qs(s.last_name) + "）";
    } else if (s.enabled) {
        line = "还没有上传过备份";
    }
    upload_status_->setText(line);
    upload_status_->setVisible(!line.isEmpty());
    // The failure box is independent of the line above it, so the last good upload can stay
    // visible beside the newer failure.
    failure_->setVisible(s.failed);
    if (s.failed) {
        QString text = "上传失败：" + qs(s.error);
        // A next_retry of 0 means no retry is planned, and the sentence about it is left out.
        if (s.next_retry > 0) text += "\n将在 " + when(s.next_retry) + " 自动重试。";
        failure_text_->setText(text);
    }
}

void RemoteBackupCard::test_connection() {
    save_fields();
    test_->setEnabled(false);
    create_folder_->hide();
    // Works is passed here for its look: the progress text is drawn without the error style and
    // the create button stays hidden. The real outcome replaces it when the report arrives.
    show_test({DavCheck::Works, "正在连接…"});
    ui_.app.remote_backup().test_connection(life_.guard([this](ConnectionReport r) {
        test_->setEnabled(true);
        show_test(r);
    }));
}

// Shared by progress, test results and a failed folder creation. The outcome decides both the
// error look and whether the folder button is offered.
void RemoteBackupCard::show_test(const ConnectionReport& r) {
    test_result_->setText(qs(r.text));
    test_result_->setProperty("error", r.outcome != DavCheck::Works);
    // Qt does not evaluate property selectors again when a property changes; taking the style off
    // and putting it back makes the new "error" value show.
    test_result_->style()->unpolish(test_result_);
    test_result_->style()->polish(test_result_);
    test_result_->show();
    create_folder_->setVisible(r.outcome == DavCheck::NoFolder);
}

// An empty text hides the note. An empty style sheet drops the error colour of an earlier message,
// so the note returns to its usual look.
void RemoteBackupCard::show_note(const QString& text, bool error) {
    remote_note_->setText(text);
    remote_note_->setStyleSheet(error ? "color: " + theme::css(theme::Role::ErrorText) + ";"
                                      : QString());
    remote_note_->setVisible(!text.isEmpty());
}

// Rows from an earlier listing stay in place while the new one is read, and are replaced when the
// answer comes.
void RemoteBackupCard::show_remote_list() {
    save_fields();
    list_->setEnabled(false);
    show_note("正在读取网盘上的备份…", false);
    ui_.app.remote_backup().list_remote(
        life_.guard([this](const std::string& error, std::vector<RemoteArchive> archives) {
            list_->setEnabled(true);
            if (!error.empty()) {
                // The old rows go, so no restore button from an earlier listing stands under the
                // error.
                fill_rows({});
                show_note("无法读取网盘上的备份：" + qs(error), true);
                return;
            }
            show_note(archives.empty()
                          ? QString("网盘的这个文件夹里还没有青鸾的备份")
                          : "网盘上的备份（" + QString::number(archives.size()) + " 份）：",
                      false);
            fill_rows(archives);
        }));
}

void RemoteBackupCard::fill_rows(const std::vector<RemoteArchive>& archives) {
    // takeAt() hands over the layout item but not the widget in it, so the two are freed
    // separately. deleteLater() lets an event still being handled by a row finish before the row
    // is destroyed.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const RemoteArchive& a : archives) {
        auto* row = new QWidget(this);
        row->setObjectName("backupRow");
        row->setAttribute(Qt::WA_StyledBackground, true);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->addWidget(plain_label(qs(a.date), row, "backupDate"));
        line->addWidget(plain_label(file_size_text(a.size), row, "backupSize"));
        line->addWidget(plain_label(a.encrypted ? "已加密" : "未加密", row, "backupSize"));
        line->addStretch(1);
        auto* restore = text_button("恢复", "webdavRestoreButton", row);
        // The archive is captured by copy, because the list it comes from is gone by the time the
        // user clicks.
        connect(restore, &QPushButton::clicked, this, [this, a] { ask_remote_restore(a); });
        line->addWidget(restore);
        rows_->addWidget(row);
    }
}

// Nothing is downloaded until the user confirms. The text then mentions decryption just for an
// encrypted archive.
void RemoteBackupCard::ask_remote_restore(const RemoteArchive& archive) {
    // One dialog at a time: confirm_ is a QPointer and turns null once the dialog is destroyed,
    // which allows the next one.
    if (confirm_) return;
    const QString label = "网盘备份 " + qs(archive.date);
    confirm_ =
        new ConfirmDialog(page_,
                          "从「" + label +
                              "」恢复全部数据？\n\n"
                              "备份会先下载到本机" +
                              (archive.encrypted ? "、用加密口令解密，" : "，") +
                              "再完整检查一遍。当前的聊天和设置会移到 "
                              "data.before-restore- 文件夹中保留，随后应用重新载入。",
                          "恢复", [this, archive] {
                              show_note("正在下载并检查备份…", false);
                              // An empty error means the download and the check succeeded, so the
                              // note announces the restore itself. On an error the note says that
                              // the data is unchanged and gives the reason.
                              ui_.app.remote_backup().restore_remote(
                                  archive, life_.guard([this](const std::string& error) {
                                      if (error.empty()) {
                                          show_note("备份检查无误，正在恢复…", false);
                                      } else {
                                          show_note("没有恢复，数据保持原样：" + qs(error), true);
                                      }
                                  }));
                          });
    confirm_->setObjectName("remoteRestoreConfirm");
}

}  // namespace ql
