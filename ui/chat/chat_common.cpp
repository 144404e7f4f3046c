/*
 * Turns stored chat data into what the rows draw: avatar images, sticker names, time texts and
 * one-line labels. An avatar may be cut ahead on a worker thread, which yields only a QImage;
 * round_avatar() collects it, makes the pixmap and keeps it in a cache keyed by path and size.
 * That cache has no lock and holds pixmaps, so it belongs to the UI thread, while the map of cuts
 * under way has a mutex. OperatorDirectory must be loaded before find() can return more than its
 * generic entry. ElidedLabel keeps a single-line copy beside QLabel's text and paints from that
 * copy.
 */
#include "ui/chat/chat_common.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <future>
#include <mutex>
#include <unordered_map>

#include "core/assets.h"
#include "core/calendar.h"
#include "core/text.h"
#include "store/database.h"
#include "store/records.h"
#include "ui/widgets/common.h"

namespace ql {

// A bare "a.png" becomes "assets/avatars/a.png". An empty value would give just the folder, so
// load() puts in a file name first.
std::string avatar_asset(const std::string& value) {
    if (Assets::is_full_path(value) || value.starts_with("assets/")) return value;
    return "assets/avatars/" + value;
}

void OperatorDirectory::load(Database& db) {
    // Cleared first, so a reload drops operators that have left the table and emplace() finds no
    // old entry in its way.
    by_id_.clear();
    db.read_table(OPERATORS_FILE, [this](const json& ops) {
        for (const auto& [id, row] : ops.items()) {
            const std::optional<Operator> op = Operator::from_json(row);
            // A row that does not parse is left out, so find() answers for it as for an unknown
            // id, with known false.
            if (!op) continue;
            OperatorInfo info;
            info.known = true;
            // A row without a name or an avatar shows the generic ones.
            info.name = op->name.empty() ? "干员" : op->name;
            info.avatar = avatar_asset(op->avatar.empty() ? "avatar_user.png" : op->avatar);
            by_id_.emplace(id, std::move(info));
        }
    });
}

OperatorInfo OperatorDirectory::find(const std::string& operator_id) const {
    auto it = by_id_.find(operator_id);
    if (it != by_id_.end()) return it->second;
    return OperatorInfo{false, "干员", kDefaultAvatar};
}

namespace {

constexpr qreal kAvatarDpr = 2.0;  // as circle_pixmap cuts them

// The size follows the last '#', so two different pairs of path and size cannot share a key, even
// if a path contains '#'.
std::string avatar_key(const std::string& path, int size) {
    return path + '#' + std::to_string(size);
}

// Avatars being cut on a thread of their own, by key; taken by the first round_avatar().
struct PreparedAvatars {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_future<QImage>> cuts;
};
PreparedAvatars& prepared_avatars() {
    static PreparedAvatars p;
    return p;
}

// circle_pixmap's cut on an image, which a thread other than the UI's may paint on. The source
// is premultiplied first, as a pixmap holds it, so the result is the same to the bit.
QImage cut_circle(const QString& file, int size) {
    QImage source(file);
    if (source.isNull()) return {};
    source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Works in device pixels: size 40 gives an 80 x 80 image.
    const int px = static_cast<int>(size * kAvatarDpr);
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(0, 0, px, px);
    p.setClipPath(clip);
    // Expanding covers the whole square and the excess is cut off at the right or bottom: for px
    // 80, a 256 x 128 source scales to 160 x 80 and its left half shows.
    p.drawImage(0, 0,
                source.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    p.end();
    // Set only after painting; set earlier, the painter would take the px coordinates above as
    // logical ones and draw at twice the size.
    out.setDevicePixelRatio(kAvatarDpr);
    return out;
}

// A failed load is stored too, with loaded false, so a missing image is not looked for again at
// each row.
struct Cut {
    QPixmap pixmap;
    bool loaded = false;
};
std::unordered_map<std::string, Cut>& avatar_cache() {
    static std::unordered_map<std::string, Cut> cache;
    return cache;
}

}  // namespace

void prepare_round_avatar(const Assets& assets, const std::string& path, int size) {
    const std::string key = avatar_key(path, size);
    if (path.empty() || avatar_cache().contains(key)) return;
    PreparedAvatars& prepared = prepared_avatars();
    const std::lock_guard guard(prepared.lock);
    if (prepared.cuts.contains(key)) return;
    // The path is resolved here and the task gets copies, so the thread holds no reference to
    // assets.
    const QString file = QString::fromStdString(assets.file(path).string());
    prepared.cuts.emplace(key, std::async(std::launch::async, [file, size] {
                                   return cut_circle(file, size);
                               }).share());
}

QPixmap round_avatar(const Assets& assets, const std::string& path, const std::string& fallback,
                     int size, std::string* shown) {
    // Rows are rebuilt often; cutting a 256 px image to a circle each time costs more than the
    // rest of a row.
    auto& cache = avatar_cache();
    auto cut = [&](const std::string& p) -> const Cut& {
        const std::string key = avatar_key(p, size);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        // Emptied as a whole once it holds more than 512 entries. This invalidates references
        // returned by earlier calls of this lambda.
        if (cache.size() > 512) cache.clear();
        std::shared_future<QImage> prepared;
        {
            PreparedAvatars& all = prepared_avatars();
            const std::lock_guard guard(all.lock);
            if (auto at = all.cuts.find(key); at != all.cuts.end()) {
                // The future is copied out and its entry removed under the lock, but waited for
                // outside it. Each prepared cut is thus used once; afterwards the pixmap cache
                // answers.
                prepared = at->second;
                all.cuts.erase(at);
            }
        }
        if (prepared.valid()) {
            // Blocks until the thread is done. A null image means the file could not be read
            // there, and the ordinary loading below gets its turn.
            const QImage image = prepared.get();
            if (!image.isNull())
                return cache.emplace(key, Cut{QPixmap::fromImage(image), true}).first->second;
        }
        const QPixmap source = asset_pixmap(assets, p);
        Cut c{source.isNull() ? QPixmap() : circle_pixmap(source, size), !source.isNull()};
        return cache.emplace(key, std::move(c)).first->second;
    };
    const Cut& first = cut(path);
    if (first.loaded) {
        if (shown) *shown = path;
        return first.pixmap;
    }
    if (shown) *shown = fallback;
    // This call may empty the cache, so first must not be read after it.
    const Cut& second = cut(fallback);
    return second.loaded ? second.pixmap : circle_pixmap(QPixmap(), size);
}

// For "[emoji:smile]" begin is 7 and close is 12, which gives "smile". Only the first tag counts:
// if it is empty, unclosed or refused, later ones are not tried.
std::optional<std::string> sticker_name(const Assets& assets, const std::string& content) {
    static constexpr std::string_view kOpen = "[emoji:";
    const std::size_t open = content.find(kOpen);
    if (open == std::string::npos) return std::nullopt;
    const std::size_t begin = open + kOpen.size();
    const std::size_t close = content.find(']', begin);
    if (close == std::string::npos || close == begin) return std::nullopt;
    std::string name = content.substr(begin, close - begin);
    // The name comes from a model reply and becomes part of a file path.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Answers are kept for the life of the process, so an image added later under a name already
    // found missing stays unseen.
    static std::unordered_map<std::string, bool> exists;
    auto it = exists.find(name);
    if (it == exists.end()) {
        it = exists.emplace(name, assets.exists(sticker_path(name))).first;
    }
    if (!it->second) return std::nullopt;
    return name;
}

std::string sticker_path(const std::string& name) { return "assets/emojis/" + name + ".png"; }

void start_wallpaper_decoding(const Assets& assets) {
    start_asset_decoding(assets, {kDayWallpaper, kNightWallpaper});
}

QImage chat_wallpaper(const Assets& assets, const std::string& path) {
    return decoded_asset(assets, path);
}

namespace {
QAccessibleInterface* row_accessible(const QString& class_name, QObject* object) {
    static const QStringList kRows = {"ql::UserMessage", "ql::AIMessage", "ql::VelinEmojiMessage",
                                      "ql::RecalledLine"};
    // Returning nullptr leaves the object to Qt's other factories. The widget check must come
    // before the static_cast.
    if (!object || !object->isWidgetType() || !kRows.contains(class_name)) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ListItem);
}
}  // namespace

void install_row_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(row_accessible);
}

QString isolated(const QString& text) {
    if (text.isEmpty()) return text;
    return QString::fromStdString(text::isolate_bidi(text.toStdString()));
}

QString clock_text(double timestamp) {
    if (timestamp == 0) return {};
    return qs(calendar::beijing_hhmm(timestamp));
}

QString list_time_text(double timestamp, double now) {
    if (timestamp == 0) return {};
    using namespace calendar;
    const CivilTime at = civil_at(timestamp, kBeijingOffset);
    const CivilTime today = civil_at(now, kBeijingOffset);
    // Counts calendar days, not spans of 24 hours: 23:50 on 31 December seen at 00:10 on 1 January
    // is one day back, so it reads as yesterday although the year differs. A timestamp on a later
    // day gives a negative count and falls through to the date forms.
    const std::int64_t days = days_from_civil(today.year, today.month, today.day) -
                              days_from_civil(at.year, at.month, at.day);
    if (days == 0) return qs(format_hhmm(at));
    if (days == 1) return "昨天";
    if (at.year == today.year) return QString::asprintf("%02d-%02d", at.month, at.day);
    return qs(format_date(at));
}

// ------------------------------------------------------------------ ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent, const char* object_name) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    if (object_name) setObjectName(object_name);
    // Ignored lets a layout make the label narrower than its size hint, which is what makes
    // eliding possible.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Text must be set through here: a plain setText() would leave one_line_, and so the painted line,
// unchanged.
void ElidedLabel::set_full_text(const QString& text) {
    if (text == this->text()) return;
    one_line_ = text;
    // The pair goes first, so "\r\n" becomes one space rather than two.
    one_line_.replace(QLatin1String("\r\n"), QLatin1String(" "));
    one_line_.replace(QChar('\n'), QChar(' '));
    one_line_.replace(QChar('\r'), QChar(' '));
    one_line_.replace(QChar::LineSeparator, QChar(' '));
    one_line_.replace(QChar::ParagraphSeparator, QChar(' '));
    setText(text);
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(one_line_, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(one_line_) + m.left() + m.right(),
            fm.height() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {0, fontMetrics().height() + m.top() + m.bottom()};
}

// Does not call QLabel's painting, which would draw the full text. The cut is worked out from the
// current width at each paint, so a resize needs no extra step.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    const QRect r = contentsRect();
    p.drawText(r, static_cast<int>(alignment()) | Qt::TextSingleLine, shown_text());
}

}  // namespace ql
