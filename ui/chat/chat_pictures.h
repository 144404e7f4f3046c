#pragma once

// Stickers and pictures on the chat screen: the two buttons of its input bar, Ctrl+V and drops
// of pictures, the preview, and the one notice that the chat's model cannot see pictures.

#include <QObject>
#include <functional>
#include <string>

#include "core/signal.h"
#include "ui/ui_context.h"

class QBoxLayout;
class QPushButton;

namespace ql {

class InputBar;
class PictureFlow;
class StickerPanel;

class ChatPictures final : public QObject {
    Q_OBJECT
public:
    // `chat_id` names the chat the screen shows when the user sends.
    ChatPictures(UiContext& ui, QWidget* page, InputBar* bar, QBoxLayout* layout,
                 std::function<std::string()> chat_id);

    [[nodiscard]] PictureFlow* flow() const { return flow_; }
    [[nodiscard]] StickerPanel* stickers() const { return stickers_; }
    [[nodiscard]] QPushButton* picture_button() const { return picture_button_; }

private:
    UiContext& ui_;
    QWidget* page_;
    std::function<std::string()> chat_id_;
    PictureFlow* flow_;
    StickerPanel* stickers_;
    QPushButton* picture_button_;
    Connections connections_;
};

}  // namespace ql
