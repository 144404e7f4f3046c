#pragma once

#include <QWidget>

#include "core/signal.h"
#include "ui/chat/chat_overlays.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ql {

class ToggleSwitch;
struct UiContext;

// 同步 on the 数据与备份 page: the switch (off until the user turns it on), how the last sync
// went (上次同步 …, 正在同步 …, or the cause with 重试), 立即同步, and the latest conflicts,
// each with the value that lost and a way to take it instead.
class SyncCard final : public QWidget {
    Q_OBJECT
public:
    SyncCard(UiContext& ui, QWidget* parent);

    ToggleSwitch* enabled_switch() const { return enabled_; }
    QLabel* status_line() const { return status_; }
    QWidget* failure_box() const { return failure_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* sync_button() const { return sync_; }
    QVBoxLayout* conflict_rows() const { return conflicts_; }

    void refresh();

private:
    void fill_conflicts();

    UiContext& ui_;
    ToggleSwitch* enabled_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failure_text_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* sync_ = nullptr;
    QLabel* conflicts_title_ = nullptr;
    QVBoxLayout* conflicts_ = nullptr;
    Connections connections_;
    Lifetime life_;
};

}  // namespace ql
