#pragma once

// Pieces shared by the chat list and the chat screen: operator look-up, round avatars cached by
// path, sticker tags, chat ids, and a one-line label that elides what does not fit.

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"
#include "store/chat_ids.h"

namespace ql {

class Assets;
class Database;

inline constexpr const char* kDefaultAvatar = "assets/avatars/avatar_user.png";
inline constexpr const char* kDayWallpaper = "assets/UI/chat_bg_default.png";
inline constexpr const char* kNightWallpaper = "assets/UI/chat_bg_night.png";

// An avatar value of a record as an asset path: bare file names live in assets/avatars/, full
// asset paths ("res://assets/...", "assets/...") are taken as they are.
std::string avatar_asset(const std::string& value);

struct OperatorInfo {
    bool known = false;
    std::string name;    // "干员" when the record has none
    std::string avatar;  // asset path; kDefaultAvatar when the record has none
};

// operators.json, read once per screen build.
class OperatorDirectory {
public:
    void load(Database& db);
    [[nodiscard]] OperatorInfo find(const std::string& operator_id) const;
    [[nodiscard]] OperatorInfo find(std::int64_t operator_id) const {
        return find(std::to_string(operator_id));
    }

private:
    std::map<std::string, OperatorInfo> by_id_;
};

// A round avatar of `size` pixels, decoded and cut once per path and size. Falls back to
// `fallback` when the image is missing; *shown gets the path actually used.
QPixmap round_avatar(const Assets& assets, const std::string& path, const std::string& fallback,
                     int size, std::string* shown = nullptr);
// Starts decoding and cutting that avatar on a thread of its own, for a round_avatar() soon
// after (a screen about to make its rows): the first one of a run takes a millisecond or two.
void prepare_round_avatar(const Assets& assets, const std::string& path, int size);

// The sticker name of the first "[emoji:<name>]" tag, if the content has one whose image is a
// file of assets/emojis/. Names that could reach outside that folder are refused.
std::optional<std::string> sticker_name(const Assets& assets, const std::string& content);
std::string sticker_path(const std::string& name);

// Outside text (a message, a name) as one isolated bidirectional run, so a U+202E inside it
// cannot reorder what is drawn after it.
QString isolated(const QString& text);

// The chat screen's day and night wallpapers, decoded once. Decoding the large images takes tens
// of milliseconds: start_wallpaper_decoding begins it on a thread of its own when the app starts,
// and chat_wallpaper waits for that (or decodes on the spot when it never began).
void start_wallpaper_decoding(const Assets& assets);
QImage chat_wallpaper(const Assets& assets, const std::string& path);

// Gives the painted rows of the chat list and the chat screen their accessible role (a list
// item) and installs itself once; their names are set by the rows.
void install_row_accessibility();

// "hh:mm" in UTC+8; "" for 0.
QString clock_text(double timestamp);
// The time of a chat list row, in the UTC+8 calendar: "hh:mm" today, "昨天" yesterday, "MM-DD"
// earlier in the year and "YYYY-MM-DD" before; "" for 0.
QString list_time_text(double timestamp, double now);

// A label that shows its whole text on one line, cut with "…" at the end when too narrow.
// text() stays the full text; line breaks show as spaces. Always plain text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, const char* object_name = nullptr);
    void set_full_text(const QString& text);
    [[nodiscard]] QString shown_text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString one_line_;
};

}  // namespace ql
