#pragma once

#include <algorithm>
#include <array>

// The rows of the chat screen. Each row is one widget that draws its avatar, the sender's name,
// the bubble (or sticker) and the time itself: a chat opens with 30 rows, and a handful of child
// widgets per row, each matched against the whole style sheet, cost more than everything else
// of opening a chat together. Text is laid out as plain text, never as markup; a bubble is as
// wide as its text needs and at most 70 % of the row. Lines wrap at word boundaries, and long
// runs without one (links, digits) wrap anywhere instead of being cut off. The text can be
// selected with the mouse (a double click takes all of it) and copied with Ctrl+C; one row holds
// the selection at a time.
//
// Colours come from the style sheet (qproperty-bubbleColor, -textColor, -metaColor).

#include <QColor>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "ai/ai_service.h"
#include "store/records.h"
#include "ui/chat/chat_common.h"
#include "ui/theme.h"
#include "ui/ui_context.h"

class QLabel;
class QPushButton;

namespace ql {

struct RowLook {
    std::string name;
    std::string avatar;      // asset path
    bool show_name = false;  // names are shown in group chats
};

class MessageRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor bubbleColor READ bubble_color WRITE set_bubble_color)
    Q_PROPERTY(QColor textColor READ text_color WRITE set_text_color)
    Q_PROPERTY(QColor metaColor READ meta_color WRITE set_meta_color)
public:
    enum class Side { Left, Right };

    [[nodiscard]] std::int64_t message_id() const { return id_; }
    // The bubble's text as stored ("" for a sticker).
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] bool name_shown() const { return show_name_; }
    [[nodiscard]] const QString& time_text() const { return time_; }
    // The time as drawn, with the pending mark when the line is not stored yet.
    [[nodiscard]] QString time_text_shown() const;
    [[nodiscard]] const std::string& avatar_path() const { return avatar_shown_; }
    [[nodiscard]] Side side() const { return side_; }
    // Where the parts are drawn at the current width.
    [[nodiscard]] QRect avatar_rect() const;
    [[nodiscard]] QRect bubble_rect() const;
    [[nodiscard]] QRect time_rect() const;
    [[nodiscard]] int line_count() const;
    // The selected part of the text ("" when nothing is selected), line breaks as typed.
    [[nodiscard]] QString selected_text() const;
    void select_all();
    void clear_selection();
    // The text position under a point of the row, for selecting.
    [[nodiscard]] int text_position(const QPoint& point) const;
    // Parts of the text marked as found by a search: (start, length) in text positions.
    void set_highlights(const QList<QPair<int, int>>& ranges);
    [[nodiscard]] const QList<QPair<int, int>>& highlights() const { return highlights_; }
    // A line whose write has not landed yet: "保存中" beside its time until it has.
    void set_pending(bool pending);
    [[nodiscard]] bool pending() const { return pending_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor bubble_color() const { return bubble_; }
    void set_bubble_color(const QColor& c);
    QColor text_color() const { return text_color_; }
    void set_text_color(const QColor& c);
    QColor meta_color() const { return meta_; }
    void set_meta_color(const QColor& c);
    // In group chats the avatar leads to the operator's private chat.
    void set_avatar_clickable(bool clickable);
    // A picture above the text (the text's bubble is left out when there is none): the box is
    // reserved at once, so the row keeps its height when the image arrives later.
    void set_picture_box(QSize box);
    // Drawn as given into the box: the image comes with its corners rounded (radius 10).
    void set_picture(const QPixmap& image);
    [[nodiscard]] QRect picture_rect() const { return geometry_for(width()).picture; }
    [[nodiscard]] bool has_picture_image() const { return !picture_.isNull(); }

    static constexpr int kAvatarSize = 40;
    static constexpr double kBubbleShare = 0.7;

Q_SIGNALS:
    void avatar_clicked();

protected:
    MessageRow(UiContext& ui, const Message& message, const RowLook& look, Side side,
               QWidget* parent);
    // Shows another message in this row, as if it had been made for it: the list re-uses the
    // rows it releases instead of making new ones.
    void bind(UiContext& ui, const Message& message, const RowLook& look);
    void set_sticker(const QPixmap& image);

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Geometry {
        int width = -1;
        QRect name;
        QRect bubble;  // or the sticker
        QRect picture;
        QRect time;
        QRect avatar;
        int height = 0;
        int avail = -1;  // the text's line width, -1 for a sticker
    };
    // The layout queries several widths in turn while it settles: the last few are kept.
    const Geometry& geometry_for(int width) const;
    // The same with the text broken into lines for that width, for painting and hit tests.
    const Geometry& laid_out(int width) const;
    // Breaks the text into lines of this width; it is shaped once, on the first call.
    void break_lines(int avail) const;
    void invalidate();
    // Takes the style of a polished row of the same kind in the same list; false when there is
    // none, and this row goes through the style.
    bool polish_like_sibling();
    void take_selection();
    [[nodiscard]] bool over_text(const QPoint& point) const;
    // The shown text without the isolating marks it opens and ends with.
    [[nodiscard]] int text_length() const {
        return std::max(0, static_cast<int>(shown_.size()) - 2);
    }

    std::int64_t id_;
    Side side_;
    QString text_;
    QString shown_;  // text_ as laid out (line breaks as line separators)
    QString name_;
    QString time_;
    bool show_name_;
    std::string avatar_shown_;
    std::string avatar_wanted_;  // the path asked for, so a re-bound row keeps a same avatar
    QPixmap avatar_;
    QPixmap sticker_;
    QSize picture_box_;
    QPixmap picture_;
    bool avatar_armed_ = false;
    bool avatar_clickable_ = false;
    bool copied_ = false;  // styled like a sibling, not by the style itself
    int sel_anchor_ = -1;
    int sel_end_ = -1;
    bool selecting_ = false;
    bool pending_ = false;
    QList<QPair<int, int>> highlights_;
    QColor bubble_ = theme::color(theme::Role::Surface);
    QColor text_color_ = theme::color(theme::Role::Text);
    QColor meta_ = theme::color(theme::Role::TextMeta);
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable int layout_width_ = -1;
    mutable std::array<Geometry, 4> geos_;
    mutable std::size_t next_geo_ = 0;
    mutable QSize name_size_;  // the name's and the time's text, measured once per font
    mutable QSize time_size_;
};

class UserMessage final : public MessageRow {
    Q_OBJECT
public:
    UserMessage(UiContext& ui, const Message& message, const RowLook& look, QWidget* parent);
    void rebind(UiContext& ui, const Message& message, const RowLook& look);
    // The revoke control, beside the time; made the first time it is needed and shown while
    // the pointer is over the row.
    QPushButton* revoke_button();
    // A line that was never stored has nothing to revoke.
    void set_revocable(bool revocable);

Q_SIGNALS:
    void revoke_requested(std::int64_t message_id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void take_content(UiContext& ui, const Message& message, const RowLook& look);
    void place_revoke();
    QPointer<QPushButton> revoke_;
    bool revocable_ = true;
};

class AIMessage final : public MessageRow {
    Q_OBJECT
public:
    AIMessage(UiContext& ui, const Message& message, const RowLook& look, QWidget* parent);
    void rebind(UiContext& ui, const Message& message, const RowLook& look) {
        bind(ui, message, look);
    }
};

class VelinEmojiMessage final : public MessageRow {
    Q_OBJECT
public:
    VelinEmojiMessage(UiContext& ui, const Message& message, const RowLook& look,
                      const std::string& sticker, QWidget* parent);
    [[nodiscard]] const std::string& sticker() const { return sticker_; }
    [[nodiscard]] bool has_image() const { return has_image_; }

private:
    std::string sticker_;
    bool has_image_ = false;
};

// The line a recalled message leaves in its place ("你撤回了一条消息"), centred.
class RecalledLine final : public QWidget {
    Q_OBJECT
public:
    RecalledLine(std::int64_t message_id, const QString& text, QWidget* parent);
    [[nodiscard]] QString text() const;
    void rebind(std::int64_t message_id, const QString& text);

private:
    QLabel* label_;
};

// Under the last line, when the chat's request failed: a small mark with the reason and 重试;
// without a chat model key, a notice in the middle of the list with the way to the settings.
// Shown only to the user: nothing of it is stored.
class ReplyFailureRow final : public QWidget {
    Q_OBJECT
public:
    explicit ReplyFailureRow(QWidget* parent);
    void show_failure(const RequestFailure& why);
    [[nodiscard]] QLabel* text_label() const { return text_; }
    [[nodiscard]] QPushButton* retry_button() const { return retry_; }
    [[nodiscard]] QPushButton* settings_button() const { return settings_; }

Q_SIGNALS:
    void retry_requested();
    void settings_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_text();
    QWidget* box_;
    QLabel* mark_;
    QLabel* text_;
    QPushButton* retry_;
    QPushButton* settings_;
};

}  // namespace ql
