#pragma once

#include <QFont>
#include <QPixmap>
#include <QWidget>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/chat/chat_common.h"
#include "ui/tab_page.h"

class QLabel;
class QEnterEvent;
class QFocusEvent;
class QKeyEvent;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ql {

// One row of the chat list: avatar, name with the pin mark, time, one line of the latest
// message and the unread badge. Pressing it opens the chat.
//
// The list shows a page of these at once and makes them on its first show, so a row is one
// widget that lays out and paints its own parts rather than a tree of labels and layouts.
class SessionItem final : public QWidget {
    Q_OBJECT
public:
    struct Data {
        std::string chat_id;
        QString name;
        std::string avatar;    // asset path
        std::string fallback;  // shown when the avatar image is missing
        QString preview;
        QString time;
        int unread = 0;
        bool pinned = false;
    };

    static constexpr int HEIGHT = 72;

    SessionItem(UiContext& ui, QWidget* parent);
    void set_session(const Data& data);

    [[nodiscard]] const std::string& chat_id() const { return data_.chat_id; }
    [[nodiscard]] const Data& data() const { return data_; }
    [[nodiscard]] const std::string& avatar_shown() const { return avatar_shown_; }
    [[nodiscard]] const QString& name_text() const { return data_.name; }
    [[nodiscard]] const QString& preview_text() const { return data_.preview; }
    [[nodiscard]] const QString& time_text() const { return data_.time; }
    // As painted at the row's width: one line, cut with "…" when too long.
    [[nodiscard]] QString name_shown_text() const;
    [[nodiscard]] QString preview_shown_text() const;
    [[nodiscard]] bool badge_visible() const { return data_.unread > 0; }
    // "" while the badge is hidden.
    [[nodiscard]] QString badge_text() const;
    [[nodiscard]] bool pinned() const { return data_.pinned; }
    // Where the pin mark is drawn; empty when the chat is not pinned.
    [[nodiscard]] QRect pin_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The row the Tab key stops at in its list; the arrow keys move from row to row.
    void set_tab_stop(bool stop);
    // Drawn with the focus ring: focused by the keyboard, not by a press.
    [[nodiscard]] bool focus_shown() const { return focus_shown_; }

Q_SIGNALS:
    void pressed(const QString& chat_id);
    // Up (-1) or down (+1) was pressed on the focused row.
    void step_requested(int step);
    void focused();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where each part goes at the current width.
    struct Parts {
        QRect name;
        QRect pin;  // empty when not pinned
        QRect time;
        QRect preview;
        QRect badge;  // empty when hidden
    };
    [[nodiscard]] Parts parts() const;
    void make_fonts();

    UiContext& ui_;
    Data data_;
    QString name_line_;  // the name and preview with line breaks as spaces
    QString preview_line_;
    QPixmap avatar_;
    std::string avatar_shown_;
    QFont name_font_;
    QFont preview_font_;
    QFont time_font_;
    QFont badge_font_;
    bool armed_ = false;
    bool hovered_ = false;
    bool focus_shown_ = false;
};

// Tab 0: the chat list. One row per visible chat, pinned chats first (latest pin first), then
// by newest message; rows are made 20 at a time as the list is scrolled down.
class ChatPage : public TabPage {
    Q_OBJECT
public:
    static constexpr int PAGE_SIZE = 20;
    // Rows kept at most: rows far above the view are released as the list is scrolled down and
    // made again when it is scrolled back up.
    static constexpr int MAX_ROWS = 5 * PAGE_SIZE;

    // What the order needs; a row reads the chat's record and newest message when it is shown,
    // so a refresh copies nothing per chat.
    struct Session {
        std::string chat_id;
        double last_time = 0;  // of the newest message not recalled, 0 without one
        bool pinned = false;
        double pinned_time = 0;
    };

    ChatPage(UiContext& ui, QWidget* parent);
    // Rebuilds the list from the store and shows its first page again. While the page is not
    // shown the work waits until it is (becoming visible refreshes anyway).
    void refresh_sessions();

    [[nodiscard]] const std::vector<Session>& sessions() const { return sessions_; }
    [[nodiscard]] const std::vector<SessionItem*>& rows() const { return rows_; }
    [[nodiscard]] int row_count() const { return static_cast<int>(rows_.size()); }
    // The session the first row shows (rows above it were released).
    [[nodiscard]] std::size_t first_row_session() const { return first_; }
    [[nodiscard]] QScrollArea* scroll_area() const { return scroll_; }
    [[nodiscard]] QPushButton* clear_all_button() const { return clear_all_; }

protected:
    void on_visible() override;

private:
    void rebuild();
    // False when the list waits for digests made on the worker (may_wait) and builds later.
    bool build_sessions(bool may_wait);
    // Shows the first page of the sessions just built.
    void show_built();
    // Shows the first `count` sessions, filling the rows from fill_from on.
    void show_rows(std::size_t count, std::size_t fill_from);
    void on_scroll(int value);
    void step_focus(SessionItem* from, int step);
    SessionItem* make_row();
    void release_above();
    void prepend_page();
    void settle_layout();
    void take_tab_stop(SessionItem* row);
    [[nodiscard]] bool has_more() const;
    void append_page();
    void fill_view_later();
    [[nodiscard]] SessionItem::Data row_data(const Session& s) const;

    std::vector<Session> sessions_;
    std::vector<SessionItem*> rows_;  // rows_[i] shows sessions_[first_ + i]
    std::size_t first_ = 0;
    OperatorDirectory operators_;
    int next_page_ = 0;
    bool loading_ = false;
    bool stale_ = true;
    bool waiting_for_digests_ = false;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* list_layout_;
    QLabel* empty_;
    QPushButton* clear_all_;
    Connections connections_;
};

}  // namespace ql
