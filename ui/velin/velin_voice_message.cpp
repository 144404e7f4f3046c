#include "ui/velin/velin_voice_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "core/calendar.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/common.h"

namespace ql {

VelinVoiceMessage::VelinVoiceMessage(UiContext& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
    setObjectName("velinVoiceMessage");
    auto* row = new QHBoxLayout(this);
    avatar_ = new AvatarView(40, this);
    row->addWidget(avatar_, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout();
    name_ = plain_label("", this, "senderName");
    time_ = plain_label("", this, "bubbleTime");
    play_ = new QPushButton("▶ 语音", this);
    play_->setObjectName("PlayButton");
    transcribe_ = new QPushButton("转文字", this);
    transcribe_->setObjectName("TranscribeButton");
    text_ = plain_label("", this, "voiceText");
    text_->setWordWrap(true);
    col->addWidget(name_);
    col->addWidget(play_);
    col->addWidget(transcribe_);
    col->addWidget(text_);
    col->addWidget(time_);
    row->addLayout(col);
    row->addStretch(1);
}

void VelinVoiceMessage::setup(const std::string& avatar_path, const std::string& name,
                              double timestamp, const std::string& voice_content) {
    avatar_->set_image(ui_.app.assets, avatar_path, "assets/avatars/avatar_user.png");
    name_->setText(qs(name));
    time_->setText(qs(calendar::beijing_hhmm(timestamp)));
    voice_ = voice_content;
    play_->disconnect(this);
    transcribe_->disconnect(this);
    connect(play_, &QPushButton::clicked, this, [this] {
        if (!voice_.empty()) ui_.app.tts->speak(voice_, "calm");
    });
    connect(transcribe_, &QPushButton::clicked, this, [this] {
        if (voice_.empty()) return;
        text_->setText(qs(voice_));
        text_->show();
        transcribe_->setEnabled(false);
    });
    text_->clear();
    text_->hide();
}

}  // namespace ql
