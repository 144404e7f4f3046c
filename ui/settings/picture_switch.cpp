/*
 * Keeps the picture switch in step with the model chosen on the page. A toggle is noted in chosen_
 * under the model shown at that moment, refresh() brings that choice back when the model is shown
 * again, and nothing reaches the settings until save().
 */
#include "ui/settings/picture_switch.h"

#include <QLabel>

#include "ai/ai_service.h"
#include "store/setting_service.h"
#include "ui/settings/toggle_switch.h"

namespace ql {

PictureSwitch::PictureSwitch(ToggleSwitch* toggle, QLabel* hint, AIService& ai,
                             SettingService& settings, std::function<std::string()> provider,
                             std::function<std::string()> model)
    : QObject(toggle),
      toggle_(toggle),
      hint_(hint),
      ai_(ai),
      settings_(settings),
      provider_(std::move(provider)),
      model_(std::move(model)) {
    connect(toggle_, &ToggleSwitch::toggled, this, [this](bool on) {
        // loading_ keeps the value that refresh() puts on the switch from being recorded as the
        // user's choice. Without a model name there is no key to record it under.
        if (!loading_ && !shown_.empty()) chosen_[shown_] = on;
    });
    refresh();
}

bool PictureSwitch::stored_or_preset(const std::string& model) const {
    const json switches = settings_.get_setting(std::string(PICTURE_MODELS_KEY), json::object());
    // A stored value that is not a boolean counts as absent, so the preset decides.
    if (const json* v = js::find(switches, model); v && v->is_boolean()) return v->get<bool>();
    return known_vision_model(model);
}

void PictureSwitch::refresh() {
    shown_ = model_();
    const bool takes = kind_takes_pictures(ai_.provider_of(provider_()));
    loading_ = true;
    auto it = chosen_.find(shown_);
    // A provider that can't take pictures shows the switch off, but the entry in chosen_ stays and
    // returns with a provider that can.
    toggle_->setChecked(takes && (it != chosen_.end() ? it->second : stored_or_preset(shown_)));
    toggle_->setEnabled(takes && !shown_.empty());
    loading_ = false;
    hint_->setText(takes ? QString(kHint)
                         : QString("这个服务商的接口不能传图片，模型只会看到“[图片]”和说明"));
}

void PictureSwitch::save() {
    if (chosen_.empty()) return;
    json switches = settings_.get_setting(std::string(PICTURE_MODELS_KEY), json::object());
    if (!switches.is_object()) switches = json::object();
    for (const auto& [model, on] : chosen_) {
        if (model.empty()) continue;
        // Only a choice against the preset is kept, so a better preset later still reaches
        // models the user never touched.
        if (on == known_vision_model(model)) {
            // A known vision model switched off is stored as false; switched on again, its entry
            // goes.
            switches.erase(model);
        } else {
            switches[model] = on;
        }
    }
    settings_.set_setting(std::string(PICTURE_MODELS_KEY), switches);
}

}  // namespace ql
