/*
 * Greets a start without a usable chat model with a card that can open the model settings. The key
 * is checked twice: at once, to schedule nothing when it is there, and again in the deferred call,
 * since by then a key may have been set or the window destroyed, which the QPointer shows.
 */
#include "ui/shell/welcome.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "ai/ai_service.h"
#include "app/app_context.h"
#include "ui/shell/scene_manager.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"
#include "ui/widgets/overlays.h"

namespace ql {

namespace {

constexpr const char* kWelcomeText =
    "这里的每一句回复都由大语言模型写成，用的是你自己的 API 密钥。\n\n"
    "先选一个模型服务商并填写密钥；在本机运行 Ollama、LM Studio 等，选「本地模型」即可，"
    "不需要密钥。填好之后，她就能回你话了。";

}  // namespace

void welcome_new_user(UiContext& ui, QWidget* window) {
    if (ui.app.ai().has_api_key(CONFIG_CHAT)) return;
    QPointer<QWidget> alive(window);
    // After the first frame, above whatever page the start opened.
    ui.app.runtime().defer([&ui, alive] {
        if (!alive || ui.app.ai().has_api_key(CONFIG_CHAT)) return;
        auto* card = new CardDialog(alive, "welcomeCard", kWelcomeText,
                                    {{"稍后", "welcomeLater", CardDialog::Role::Secondary},
                                     {"去设置", "welcomeSettings", CardDialog::Role::Primary}},
                                    1, [&ui](int index) {
                                        // Only index 1 leads anywhere; any other result does
                                        // nothing here.
                                        if (index == 1) ui.scenes.push(ModelSettingArgs{"chat"});
                                    });
        auto* title = plain_label("欢迎来到青鸾", card, "welcomeTitle");
        title->setAlignment(Qt::AlignCenter);
        // Position 0 of the column that holds the message puts the title above it.
        if (auto* col = qobject_cast<QBoxLayout*>(card->message()->parentWidget()->layout()))
            col->insertWidget(0, title);
        title->setParent(card->message()->parentWidget());
    });
}

}  // namespace ql
