#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/chat/chat_common.h"
#include "ui/tab_page.h"

class QLabel;
class QPushButton;

namespace ql {

// What one row of the chat list shows: avatar, name with the pin mark, time, one line of the
// latest message and the unread badge.
struct SessionRow {
    std::string chat_id;
    QString name;
    std::string avatar;    // asset path
    std::string fallback;  // shown when the avatar image is missing
    std::string avatar_shown;
    QPixmap avatar_pixmap;
    QString preview;
    QString time;
    int unread = 0;
    bool pinned = false;
};

// The chat list's rows in order. A row's texts are made when it is first asked for (painted or
// read by a screen reader), so a list of thousands of chats costs only the rows on screen.
class SessionModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // What the order needs.
    struct Session {
        std::string chat_id;
        double last_time = 0;  // of the newest message not recalled, 0 without one
        bool pinned = false;
        double pinned_time = 0;
    };
    enum Role { ChatIdRole = Qt::UserRole + 1 };
    using Fill = std::function<SessionRow(const Session&)>;

    explicit SessionModel(Fill fill, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes a new order. Rows already made are made again when next asked for; the same order
    // only updates them, one that keeps the rows' order with rows added inserts those, any other
    // resets the model.
    void set_sessions(std::vector<Session> sessions);
    [[nodiscard]] const std::vector<Session>& sessions() const { return sessions_; }
    [[nodiscard]] const SessionRow& row(int i) const;
    [[nodiscard]] int row_of(const std::string& chat_id) const;
    // Rows made since the last set_sessions (the rows a screen has asked for).
    [[nodiscard]] int rows_made() const { return made_; }

private:
    [[nodiscard]] bool keeps_order_of(const std::vector<Session>& sessions) const;
    void insert_new(std::vector<Session> sessions);

    Fill fill_;
    std::vector<Session> sessions_;
    mutable std::vector<std::optional<SessionRow>> rows_;
    mutable int made_ = 0;
};

class SessionView;

// Paints a row of the chat list from its SessionRow: nothing per row is a widget.
class SessionDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 72;

    // Where each part goes in a row's rectangle.
    struct Parts {
        QRect name;
        QRect pin;  // empty when not pinned
        QRect time;
        QRect preview;
        QRect badge;  // empty when hidden
    };
    struct Fonts {
        QFont name, preview, time, badge;
    };

    SessionDelegate(const Assets& assets, SessionView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    [[nodiscard]] static Fonts fonts_for(const QFont& base);
    [[nodiscard]] static Parts parts(const QRect& rect, const Fonts& fonts, const SessionRow& row);

private:
    const Fonts& fonts(const QFont& base) const;

    const Assets& assets_;
    SessionView* view_;
    mutable QFont base_;
    mutable Fonts fonts_;
    mutable bool fonts_made_ = false;
};

// The list itself: one tab stop whose rows the arrows walk, Enter or a press opens a row.
class SessionView final : public QListView {
    Q_OBJECT
public:
    explicit SessionView(QWidget* parent);
    // Drawn with the focus ring: focused by the keyboard, not by a press.
    [[nodiscard]] bool focus_shown() const { return focus_shown_ && hasFocus(); }
    [[nodiscard]] int hovered_row() const { return hovered_; }
    [[nodiscard]] int current_chat_row() const { return current_chat_row_; }
    void set_current_chat_row(int row);
    // The font the rows are drawn in: the page's, not the platform's item-view font.
    [[nodiscard]] QFont row_font() const {
        return parentWidget() ? parentWidget()->font() : font();
    }

Q_SIGNALS:
    void open_requested(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void set_hovered(int row);

    bool focus_shown_ = false;
    int hovered_ = -1;
    int current_chat_row_ = -1;
    QPersistentModelIndex pressed_;
};

// Tab 0: the chat list. One row per visible chat, pinned chats first (latest pin first), then
// by newest message.
class ChatPage : public TabPage {
    Q_OBJECT
public:
    using Session = SessionModel::Session;

    ChatPage(UiContext& ui, QWidget* parent);
    // Rebuilds the list from the store. While the page is not shown the work waits until it is
    // (becoming visible refreshes anyway).
    void refresh_sessions();
    // Highlights the chat open beside the list (two panes); "" highlights none.
    void set_current_chat(const std::string& chat_id);

    [[nodiscard]] const std::vector<Session>& sessions() const { return model_->sessions(); }
    [[nodiscard]] int row_count() const { return model_->rowCount(); }
    [[nodiscard]] const SessionRow& row(int i) const { return model_->row(i); }
    [[nodiscard]] int row_of(const std::string& chat_id) const { return model_->row_of(chat_id); }
    // As painted at the row's width: one line, cut with "…" when too long.
    [[nodiscard]] QString name_shown_text(int i) const;
    [[nodiscard]] QString preview_shown_text(int i) const;
    // Where the row and its pin mark are drawn, in the view's viewport.
    [[nodiscard]] QRect row_rect(int i) const;
    [[nodiscard]] QRect pin_rect(int i) const;
    [[nodiscard]] SessionView* view() const { return view_; }
    [[nodiscard]] SessionModel* model() const { return model_; }
    [[nodiscard]] QPushButton* clear_all_button() const { return clear_all_; }
    [[nodiscard]] bool waiting_for_digests() const { return waiting_for_digests_; }

    // "99+" above 99.
    static QString badge_text(int unread);

protected:
    void on_visible() override;

private:
    void rebuild();
    // Reads the chats and their digests into an order. With `complete` unknown digests are
    // read here; else chats whose digest is unknown keep their place from the last build when
    // they had one and are left out otherwise, and their ids go to `missing` (pinned first).
    std::vector<Session> build_sessions(bool complete, std::vector<std::string>* missing);
    void show_sessions(std::vector<Session> sessions);
    // Digests of these chats made on the worker, a batch at a time; the list grows as each
    // batch is known.
    void prepare_in_batches(std::vector<std::string> missing, std::size_t from);
    [[nodiscard]] SessionRow row_data(const Session& s) const;

    OperatorDirectory operators_;
    bool stale_ = true;
    bool waiting_for_digests_ = false;
    std::string current_chat_;
    SessionModel* model_;
    SessionView* view_;
    SessionDelegate* delegate_;
    QWidget* empty_page_;
    QLabel* empty_;
    QPushButton* clear_all_;
    Connections connections_;
};

}  // namespace ql
