/*
 * Declares the reminder page and the row it is made of. A row holds a copy of one reminder, fills
 * its labels from it and reports a tap as two ids, leaving what follows to the page. The page owns
 * the names and the list of current rows, which it renews in rebuild().
 */
#pragma once

// The user's unread reminders, newest first: who commented, replied or mentioned them, and
// what was said. A tap marks the reminder read and opens its post.

#include <QAbstractButton>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "store/records.h"
#include "ui/ui_context.h"

class QLabel;
class QVBoxLayout;

namespace ql {

class AvatarView;
struct FeedPeople;

class ReminderItem final : public QAbstractButton {
    Q_OBJECT
public:
    ReminderItem(UiContext& ui, const FeedPeople& people, QWidget* parent);
    void set_data(const Reminder& data);

    [[nodiscard]] std::int64_t reminder_id() const { return data_.id; }
    [[nodiscard]] std::int64_t dynamic_id() const { return data_.dynamic_id; }
    [[nodiscard]] QLabel* sender_label() const { return sender_; }
    [[nodiscard]] QLabel* text_label() const { return text_; }
    [[nodiscard]] QLabel* time_label() const { return time_; }
    [[nodiscard]] const std::string& shown_avatar() const { return shown_avatar_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void reminder_clicked(std::int64_t reminder_id, std::int64_t dynamic_id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& ui_;
    // Borrowed from the page, not copied: it must stay alive for as long as set_data may be
    // called.
    const FeedPeople& people_;
    Reminder data_;
    AvatarView* avatar_;
    QLabel* sender_;
    QLabel* kind_;
    QLabel* text_;
    QLabel* time_;
    std::string shown_avatar_;
};

class ReminderList final : public QWidget {
    Q_OBJECT
public:
    ReminderList(UiContext& ui, QWidget* parent);
    ~ReminderList() override;

    void rebuild();
    void on_reminder_clicked(std::int64_t reminder_id, std::int64_t dynamic_id);
    [[nodiscard]] const std::vector<ReminderItem*>& rows() const { return rows_; }

private:
    UiContext& ui_;
    std::unique_ptr<FeedPeople> people_;
    // Null once destruction has begun; rebuild() checks it.
    QVBoxLayout* list_ = nullptr;
    QLabel* empty_ = nullptr;
    // The current rows in display order. The column widget is their Qt parent and owns them; these
    // pointers are dropped when the rows are retired.
    std::vector<ReminderItem*> rows_;
    Connections connections_;
};

}  // namespace ql
