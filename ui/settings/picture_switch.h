#pragma once

// The 支持图片 switch of the chat model: whether the model is shown the user's pictures. It
// belongs to the model, not to the page: choosing another model shows that model's state (what
// the user set for it, or the preset for the names the app knows as vision models), and saving
// stores each model's choice that differs from its preset under "picture_models".

#include <QObject>
#include <functional>
#include <map>
#include <string>

class QLabel;

namespace ql {

class AIService;
class SettingService;
class ToggleSwitch;

class PictureSwitch final : public QObject {
    Q_OBJECT
public:
    // provider() and model() read the page's current choice.
    PictureSwitch(ToggleSwitch* toggle, QLabel* hint, AIService& ai, SettingService& settings,
                  std::function<std::string()> provider, std::function<std::string()> model);

    // The choice of provider or model changed.
    void refresh();
    void save();

    static inline const char* kHint = "模型能看图时，你发的图片会随消息一起给它看";

private:
    [[nodiscard]] bool stored_or_preset(const std::string& model) const;
    ToggleSwitch* toggle_;
    QLabel* hint_;
    AIService& ai_;
    SettingService& settings_;
    std::function<std::string()> provider_;
    std::function<std::string()> model_;
    std::map<std::string, bool> chosen_;  // switched on this page, by model
    std::string shown_;                   // the model the switch shows
    bool loading_ = false;
};

}  // namespace ql
