#pragma once

// The search bar at the top of a chat: the query, "3 / 17", the way to older and newer hits, and
// close. The back action closes it before the chat (it is a layer of the page).

#include <QWidget>

#include "ui/widgets/overlays.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ql {

class Assets;

class ChatSearchBar final : public QWidget, public Dismissable {
    Q_OBJECT
public:
    ChatSearchBar(const Assets& assets, QWidget* parent);

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] QLabel* count() const { return count_; }
    [[nodiscard]] QPushButton* older_button() const { return older_; }
    [[nodiscard]] QPushButton* newer_button() const { return newer_; }
    // "k / n", or what the search found nothing of.
    void show_position(int k, int n, bool searching);
    void dismiss() override { Q_EMIT closed(); }

Q_SIGNALS:
    void query_changed(const QString& query);  // after typing settles
    void older();
    void newer();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    QLabel* count_;
    QPushButton* older_;
    QPushButton* newer_;
    QPushButton* close_;
    QTimer* settle_;
};

}  // namespace ql
