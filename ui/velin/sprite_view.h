#pragma once

// Her animated sprite: named animations from a sprite file ({"animations": {name: {"frames":
// [...], "fps": n, "loop": bool}}}), looping or one-shot. Frames are decoded and scaled once per
// widget size and kept, so a frame step only blits a cached pixmap and repaints this widget's
// rectangle. Frame steps run on the Runtime's timers (virtual time in tests).

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "companion/velin_assets.h"
#include "core/runtime.h"
#include "core/signal.h"

namespace ql {

class Assets;

class SpriteView final : public QWidget {
    Q_OBJECT
public:
    SpriteView(Runtime& runtime, const Assets& assets, QWidget* parent);
    ~SpriteView() override;

    // Reads the sprite file; false (and logged) when it is missing or holds no animation.
    bool load(const std::string& sprite_path);
    [[nodiscard]] bool has_animations() const { return !animations_.empty(); }
    [[nodiscard]] bool has(const std::string& name) const { return animations_.contains(name); }
    [[nodiscard]] bool is_one_shot(const std::string& name) const;

    // Starts the named animation. Unknown names are logged and change nothing; a one-shot of the
    // same name already playing goes on undisturbed, as does a loop that is already running.
    // Another one-shot is cut short (without its end callback). Returns whether it started.
    bool play(const std::string& name);
    // Stops stepping; the current frame stays drawn.
    void stop();

    [[nodiscard]] const std::string& current() const { return current_; }
    [[nodiscard]] bool running() const { return timer_ != 0; }
    [[nodiscard]] bool one_shot_playing() const { return one_shot_; }
    [[nodiscard]] int frame_index() const { return frame_; }
    // Frames drawn so far (the benchmark checks the animation really ran).
    [[nodiscard]] long frames_painted() const { return painted_; }

    // Called when a one-shot has shown its last frame, with its name.
    std::function<void(const std::string&)> on_one_shot_finished;

    // The native frame size (600×900 for hers); the widget scales frames to fit its own size.
    [[nodiscard]] QSize frame_size() const { return frame_size_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using Animation = SpriteAnimation;
    void schedule_step();
    void step();
    const QPixmap& frame_pixmap(const std::string& name, int index);

    Runtime& runtime_;
    const Assets& assets_;
    std::map<std::string, Animation> animations_;
    // name -> frames scaled to the current device size; cleared on resize.
    std::map<std::string, std::vector<QPixmap>> scaled_;
    QSize frame_size_{600, 900};
    std::string current_;
    int frame_ = 0;
    bool one_shot_ = false;
    TimerId timer_ = 0;
    long painted_ = 0;
    Lifetime life_;
};

}  // namespace ql
