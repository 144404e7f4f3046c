#pragma once

// Small helpers shared by the screens.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

class QPushButton;
class QScrollArea;
class QBoxLayout;
class QVBoxLayout;
class QWidget;

namespace ql {

class Assets;

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
inline std::string ss(const QString& s) { return s.toStdString(); }
// Outside text (a message, a name, a post) for display as one isolated run: direction controls
// inside it (U+202E, say) end with it and cannot reorder what is shown after it.
inline QString qs_isolated(std::string_view s) { return qs(text::isolate_bidi(s)); }

// A label that shows its text exactly as given: model replies and typed text are never markup.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr,
                    const char* object_name = nullptr);

// An asset image ("assets/...", "res://assets/..."); a null pixmap when it is missing.
QPixmap asset_pixmap(const Assets& assets, std::string_view asset_path);
// The first of the paths that loads.
QPixmap asset_pixmap_or(const Assets& assets, std::string_view asset_path,
                        std::string_view fallback);
// Large packaged pictures (wallpapers, her rooms), decoded once each. Decoding one takes several
// milliseconds: start_asset_decoding begins it on a thread of its own early in start-up, and
// decoded_asset waits for that (or decodes on the spot when it never began).
void start_asset_decoding(const Assets& assets, std::initializer_list<std::string_view> paths);
QImage decoded_asset(const Assets& assets, std::string_view asset_path);
// An icon of assets/icons/<name>.png.
QIcon asset_icon(const Assets& assets, std::string_view name);
// A navy glyph of assets/icons as chrome shows it: as drawn in the light scheme, in the text
// colour in the dark one (where navy would vanish on the dark bars).
QIcon themed_icon(const Assets& assets, std::string_view name);

// A navy glyph of assets/icons drawn in another colour (its alpha kept).
QPixmap tinted_pixmap(const QPixmap& glyph, const QColor& color);

// A pixmap cut to a circle of `size` device-independent pixels (avatars).
QPixmap circle_pixmap(const QPixmap& source, int size, qreal device_pixel_ratio = 2.0);

// A 40 px round icon button (the hub's style) whose tip is also its accessible name.
QPushButton* round_icon_button(const Assets& assets, const char* icon, const char* name,
                               const QString& tip, QWidget* parent);

// The one way a page keeps its content readable on a wide window: a column at most `max_width`
// wide, centred in the width `into` gives it (added to `into` with `stretch`). Returns the
// column's layout, without margins; `object_name` names the column widget when given.
QVBoxLayout* centred_column(QWidget* parent, QBoxLayout* into, int max_width,
                            const char* object_name = nullptr, int stretch = 1);

// A page body that scrolls vertically, its content in a centred column as above. Returns the
// scroll area (for the caller's layout) and the column's layout (margins and spacing as given).
struct CentredColumn {
    QScrollArea* scroll;
    QVBoxLayout* column;
};
CentredColumn centred_column(QWidget* parent, int max_width, const QMargins& margins, int spacing);

}  // namespace ql
