/*
 * Gives the screens their labels, icons, pictures and centred columns. Pictures come from two
 * separate stores: small ones are loaded on demand into a bounded pixmap cache that the icon
 * helpers share, while large ones are decoded to QImage on their own threads and kept behind a
 * lock. The pixmap side has no lock and must stay on the GUI thread, as QPixmap requires.
 */
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <future>
#include <map>
#include <mutex>

#include "core/assets.h"
#include "ui/theme/palette.h"

namespace ql {

QLabel* plain_label(const QString& text, QWidget* parent, const char* object_name) {
    auto* label = new QLabel(parent);
    // Set before the text, because the default format would guess and could render text that looks
    // like markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (object_name) label->setObjectName(object_name);
    return label;
}

QPixmap asset_pixmap(const Assets& assets, std::string_view asset_path) {
    if (asset_path.empty()) return {};
    // Images are shared by many rows; keep each decoded once.
    static std::map<std::string, QPixmap> cache;
    // Keyed by the resolved file, so asset paths that lead to the same file share one entry.
    const std::string file = assets.file(asset_path).string();
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    QPixmap pm;
    if (!pm.load(QString::fromStdString(file))) pm = QPixmap();
    // Emptied as a whole once it holds 257 entries. Pixmaps already handed out stay valid, being
    // shared copies. A failed load is stored too, as a null pixmap, so a missing file is not tried
    // again until the next clearing.
    if (cache.size() > 256) cache.clear();
    cache.emplace(file, pm);
    return pm;
}

QPixmap asset_pixmap_or(const Assets& assets, std::string_view asset_path,
                        std::string_view fallback) {
    QPixmap pm = asset_pixmap(assets, asset_path);
    if (pm.isNull()) pm = asset_pixmap(assets, fallback);
    return pm;
}

namespace {

// The lock guards the map, not the decoding itself. Entries are never removed, so each decoded
// picture stays in memory until the program ends.
struct Decodes {
    std::mutex lock;
    std::map<std::string, std::shared_future<QImage>, std::less<>> started;  // by asset path
};

Decodes& decodes() {
    static Decodes d;
    return d;
}

// The decode of a path, begun on its own thread when it was not yet; the caller holds the lock.
std::shared_future<QImage> decode_of(Decodes& d, const Assets& assets, std::string_view path) {
    if (auto it = d.started.find(path); it != d.started.end()) return it->second;
    const QString file = QString::fromStdString(assets.file(path).string());
    // The thread makes a QImage since a QPixmap may not be created off the GUI thread, and it owns
    // a copy of the file name, so neither argument has to outlive the call. An unreadable file
    // yields a null image.
    auto later = std::async(std::launch::async, [file] { return QImage(file); }).share();
    d.started.emplace(std::string(path), later);
    return later;
}

}  // namespace

void start_asset_decoding(const Assets& assets, std::initializer_list<std::string_view> paths) {
    Decodes& d = decodes();
    const std::lock_guard guard(d.lock);
    // The returned future can be dropped without waiting for the decode, because the map holds
    // another reference to it.
    for (std::string_view path : paths) decode_of(d, assets, path);
}

QImage decoded_asset(const Assets& assets, std::string_view asset_path) {
    std::shared_future<QImage> image;
    {
        Decodes& d = decodes();
        const std::lock_guard guard(d.lock);
        image = decode_of(d, assets, asset_path);
    }
    // Waits outside the lock; otherwise one slow decode would block callers that want other
    // pictures.
    return image.get();
}

QIcon asset_icon(const Assets& assets, std::string_view name) {
    return QIcon(asset_pixmap(assets, "assets/icons/" + std::string(name) + ".png"));
}

// The scheme is read once, here: an icon keeps its colour, so it must be fetched again after the
// scheme changes.
QIcon themed_icon(const Assets& assets, std::string_view name) {
    if (theme::current_scheme() == theme::Scheme::Light) return asset_icon(assets, name);
    const QPixmap glyph = asset_pixmap(assets, "assets/icons/" + std::string(name) + ".png");
    return QIcon(tinted_pixmap(glyph, theme::color(theme::Role::Text)));
}

QPixmap tinted_pixmap(const QPixmap& glyph, const QColor& color) {
    if (glyph.isNull()) return {};
    QPixmap out(glyph.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, glyph);
    // Keeps the fill only where the glyph is already painted, scaled by its alpha, so soft edges
    // survive. The glyph must therefore be drawn first.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    return out;
}

QPixmap circle_pixmap(const QPixmap& source, int size, qreal dpr) {
    const int px = static_cast<int>(size * dpr);
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    if (source.isNull()) return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(0, 0, px, px);
    p.setClipPath(clip);
    // Scaled to cover the square: for 80 px, a 400 by 200 source becomes 160 by 80, and the clip
    // hides the excess.
    p.drawPixmap(0, 0,
                 source.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    p.end();
    // Set after painting, because the drawing above counts in real pixels; set earlier, it would
    // scale the painter's coordinates as well.
    out.setDevicePixelRatio(dpr);
    return out;
}

QPushButton* round_icon_button(const Assets& assets, const char* icon, const char* name,
                               const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("hubRound", true);
    b->setIcon(asset_icon(assets, icon));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(40, 40);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QVBoxLayout* centred_column(QWidget* parent, QBoxLayout* into, int max_width,
                            const char* object_name, int stretch) {
    // With max_width 600, a row 1000 px wide leaves 200 px free on each side; a row narrower than
    // 600 is filled by the column.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(parent);
    if (object_name) column->setObjectName(object_name);
    // Held at its widest, the row's only item stands in the middle of the row.
    column->setMaximumWidth(max_width);
    row->addWidget(column);
    into->addLayout(row, stretch);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

CentredColumn centred_column(QWidget* parent, int max_width, const QMargins& margins, int spacing) {
    auto* scroll = new QScrollArea(parent);
    // Makes the content as wide as the viewport, which gives the column a width to be centred in.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QWidget();
    auto* holder = new QVBoxLayout(outer);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    QVBoxLayout* column = centred_column(outer, holder, max_width);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // Takes ownership of outer, which has no parent until here.
    scroll->setWidget(outer);
    return {scroll, column};
}

}  // namespace ql
