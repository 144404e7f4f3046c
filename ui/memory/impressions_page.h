#pragma once

// What the characters think of the user: one card per chat with a long-term impression (avatar,
// name, keywords). The impressions can be revised at once or all cleared.

#include <QPointer>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "memory/user_impressions_service.h"
#include "ui/hub/stack_page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ql {

class AvatarView;
class ConfirmDialog;

class ImpressionCard final : public QWidget {
    Q_OBJECT
public:
    ImpressionCard(UiContext& ui, const ImpressionEntry& entry, QWidget* parent);
    [[nodiscard]] QString name() const;
    // The keyword line, or nullptr when the entry has no keywords.
    [[nodiscard]] QLabel* keyword_line() const { return keywords_; }
    [[nodiscard]] const std::string& shown_avatar() const;

private:
    AvatarView* avatar_;
    QLabel* name_;
    QLabel* keywords_ = nullptr;
};

class ImpressionsPage final : public StackPage {
    Q_OBJECT
public:
    static constexpr const char* EMPTY_TEXT = "暂无印象数据，多和干员们聊聊天吧~";
    static constexpr const char* CONFIRM_TEXT =
        "确定要清空所有干员和群聊对你的印象吗？此操作不可撤销。";

    ImpressionsPage(UiContext& ui, QWidget* parent);

    void build_cards();
    void ask_clear_all();
    void refresh_now();

    [[nodiscard]] const std::vector<ImpressionCard*>& cards() const { return cards_; }
    QLabel* empty_label() const { return empty_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* clear_button() const { return clear_; }
    // The confirmation while it is shown, else nullptr.
    ConfirmDialog* confirmation() const;

private:
    std::vector<ImpressionCard*> cards_;
    QVBoxLayout* list_;
    QLabel* empty_;
    QPushButton* refresh_;
    QPushButton* clear_;
    QPointer<QWidget> confirm_;
    Lifetime life_;
};

}  // namespace ql
