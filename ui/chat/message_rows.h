#pragma once

// The rows of the chat screen. Each carries the id of its message (also as the property
// "messageId"). The user's rows sit on the right in teal with a revoke control; operator rows
// on the left in white with the operator's avatar; the companion's stickers show as images.

#include <QWidget>

#include <cstdint>
#include <string>

#include "core/json.h"
#include "ui/chat/chat_common.h"
#include "ui/ui_context.h"

class QLabel;
class QPushButton;

namespace ql {

class AvatarView;
class ChatBubble;

class MessageRow : public QWidget {
    Q_OBJECT
public:
    MessageRow(std::int64_t message_id, QWidget* parent);
    [[nodiscard]] std::int64_t message_id() const { return id_; }
    [[nodiscard]] QLabel* time_label() const { return time_; }
    [[nodiscard]] QLabel* name_label() const { return name_; }
    [[nodiscard]] AvatarView* avatar() const { return avatar_; }
    [[nodiscard]] ChatBubble* bubble() const { return bubble_; }
    // Bubbles take at most 70 % of the row.
    void fit_width(int row_width);

    static constexpr int kAvatarSize = 40;

protected:
    void resizeEvent(QResizeEvent* event) override;

    std::int64_t id_;
    AvatarView* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    ChatBubble* bubble_ = nullptr;
};

struct RowLook {
    std::string name;
    std::string avatar;      // asset path
    bool show_name = false;  // names are shown in group chats
    int width = 0;           // the row width known at creation
};

class UserMessage final : public MessageRow {
    Q_OBJECT
public:
    UserMessage(UiContext& ui, const json& message, const RowLook& look, QWidget* parent);
    [[nodiscard]] QPushButton* revoke_button() const { return revoke_; }

Q_SIGNALS:
    void revoke_requested(std::int64_t message_id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPushButton* revoke_;
};

class AIMessage final : public MessageRow {
    Q_OBJECT
public:
    AIMessage(UiContext& ui, const json& message, const RowLook& look, QWidget* parent);
};

class VelinEmojiMessage final : public MessageRow {
    Q_OBJECT
public:
    VelinEmojiMessage(UiContext& ui, const json& message, const RowLook& look,
                      const std::string& sticker, QWidget* parent);
    [[nodiscard]] const std::string& sticker() const { return sticker_; }
    [[nodiscard]] QLabel* image() const { return image_; }

private:
    std::string sticker_;
    QLabel* image_;
};

}  // namespace ql
