#pragma once

#include <QLabel>
#include <string>

namespace ql {

class Assets;

// A round avatar image. Clickable when a handler is set.
class AvatarView : public QLabel {
    Q_OBJECT
public:
    AvatarView(int size, QWidget* parent = nullptr);
    // Shows the image at asset_path, or fallback when it does not load; returns the path shown.
    std::string set_image(const Assets& assets, const std::string& asset_path,
                          const std::string& fallback);
    [[nodiscard]] const std::string& shown_path() const { return shown_; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int size_;
    std::string shown_;
};

}  // namespace ql
