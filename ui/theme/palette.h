#pragma once

// The app's colours as named roles. Style sheets name a role as @role (or @role/alpha, 0-255);
// painted widgets ask color(Role::...). Each role has a light and a dark value; the roles of
// paper (the diary, the newspaper, her notes) and of her room keep their light value in the dark
// palette, because they are art, not chrome.

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ql::theme {

enum class Scheme : std::uint8_t { Light, Dark };

enum class Role : std::uint8_t {
    Text,
    Window,
    Tooltip,
    OnAccent,
    AccentStrongText,
    DangerStrongText,
    Surface,
    Divider,
    AccentWash,
    AccentText,
    Scrollbar,
    TextMuted,
    TextFaint,
    Danger,
    Accent,
    AccentHover,
    AccentPressed,
    AccentDisabled,
    AccentBorder,
    Hover,
    DividerSoft,
    InputBorder,
    AccentSoft,
    TextMeta,
    WarmWash,
    WarmText,
    DangerHover,
    DangerPressed,
    TextStatus,
    CardBorder,
    ToolHover,
    IconDisabled,
    ChatWall,
    Field,
    DangerText,
    FailureBorder,
    Warm,
    FailureText,
    TextSecondary,
    Shade,
    TextRecalled,
    TextOnNight,
    TextHint,
    AccentBorderSoft,
    AccentWashHover,
    Paper,
    PaperEdge,
    PaperInk,
    PaperPencil,
    ErrorBox,
    ErrorTextSoft,
    ErrorBoxBorder,
    DrawerBorder,
    DrawerSelected,
    DrawerSelectedText,
    Newsprint,
    NewsprintEdge,
    NewsprintKicker,
    NewsprintInk,
    NewsprintRule,
    NewsprintWeather,
    NewsprintByline,
    NewsprintEmpty,
    NewsprintIssue,
    TextDisabled,
    DisabledFill,
    OnBannerSoft,
    BannerChip,
    Pressed,
    GachaTenEnd,
    GachaTenHover,
    GachaTenPressed,
    ImpressionWash,
    ImpressionText,
    TextDate,
    ImpressionKeyword,
    ErrorWash,
    ErrorText,
    ErrorToast,
    TextBody,
    NoticeText,
    NoticeWash,
    AvatarBlank,
    TextDisabledSoft,
    MutedFill,
    DangerBorder,
    MutedHover,
    RemoveHover,
    PickFill,
    PickBorder,
    PickHover,
    PickPressed,
    AccentWashStrong,
    LikedWash,
    LikedText,
    TextTime,
    BannerEnd,
    HoverSoft,
    TileNavy,
    TileRose,
    ProfileFade,
    Room,
    RoomSurface,
    RoomAffection,
    RoomText,
    RoomAccentWash,
    RoomTextHint,
    NoteTitle,
    RoomWarm,
    RoomWakeEdge,
    RoomOnAccent,
    RoomWakeHover,
    RoomWakePressed,
    RoomAccentSoft,
    RoomAccent,
    RoomAccentHover,
    RoomAccentPressed,
    RoomAccentText,
    NoteInk,
    RoomAccentBorder,
    RoomHover,
    RoomScrim,
    RoomOnScrim,
    NoteCard,
    NoteCardEdge,
    NoteCardHover,
    NoteGlyph,
    NoteMeta,
    Scrim,
    NoteSheet,
    NoteSheetEdge,
    NoteRule,
    VoiceTextFill,
    Shadow,
    Dim,
    RowSelected,
    RowHover,
    CheckRing,
    FocusRing,
    SearchHit,
    OnSearchHit,
    CardBackFade,
    NewsprintGlyph,
    NoteGlyphInk,
    SearchSection,
    SearchSnippet,
    SearchMark,
    SearchSelected,
    ToggleOff,
    RowPinned,
    Count
};

struct RoleInfo {
    std::string_view name;  // as written in the style sheets
    QRgb light;
    QRgb dark;
};

// Every role, indexed by Role.
std::span<const RoleInfo> roles();
std::optional<Role> role_named(std::string_view name);

// The scheme on screen. One per process, like QApplication::palette(); set by apply_theme.
Scheme current_scheme();
void set_current_scheme(Scheme scheme);

QColor color(Role role, Scheme scheme);
inline QColor color(Role role) { return color(role, current_scheme()); }
inline QColor color(Role role, int alpha) {
    QColor c = color(role);
    c.setAlpha(alpha);
    return c;
}
// "#RRGGBB" (or rgba(...) with alpha) for the few style sheets set from code.
QString css(Role role, int alpha = 255);

// Each text role with the background it is read on; both palettes meet WCAG AA (4.5:1) for
// every pair. Translucent backgrounds count at full opacity; disabled text and text drawn over
// her room or the night wallpaper are not listed.
struct TextPair {
    Role text;
    Role background;
};
std::span<const TextPair> text_pairs();

// The WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contrast_ratio(const QColor& a, const QColor& b);

// The sheet with every @role and @role/alpha replaced by the scheme's colour. Unknown names
// stay as they are (and show up in Qt's style sheet warnings).
QString resolve_roles(const QString& sheet, Scheme scheme);

}  // namespace ql::theme
