#pragma once

// The wide window's parts: the handle between the list and the page, and what the right pane
// shows while no page is open.

#include <QWidget>
#include <functional>
#include <string_view>

#include "store/setting_keys.h"

class QLabel;

namespace ql {

// Below this window width the app is one column, as on a phone.
inline constexpr int kTwoPaneWidth = 900;
inline constexpr int kMinPaneWidth = 280;
inline constexpr int kMaxPaneWidth = 480;
inline constexpr int kDefaultPaneWidth = static_cast<int>(kPaneWidth.fallback);
inline constexpr std::string_view kPaneWidthKey = kPaneWidth.name;

// The list's width for a window this wide: the wanted width within 280 to 480 px, leaving the
// page at least 420 px.
int pane_width_for(int wanted, int window_width);

// A thin vertical handle; dragging it asks for a new list width, releasing it ends the drag.
class PaneHandle final : public QWidget {
    Q_OBJECT
public:
    explicit PaneHandle(QWidget* parent);

Q_SIGNALS:
    void dragged(int list_width);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    int grab_ = 0;  // where in the handle it was taken
};

// The right pane with nothing open.
class PaneEmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit PaneEmptyState(QWidget* parent);
};

}  // namespace ql
