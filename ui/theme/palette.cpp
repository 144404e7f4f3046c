/*
 * Maps colour roles to a light and a dark value and hands them out in three forms: as QColor for
 * painting, as style sheet text for one role, and by replacing the @role names in a whole sheet.
 * The table kRoles is the one source behind all three, so a colour changed there reaches painted
 * widgets and sheets alike. The current scheme is shared state, set by apply_theme() before it
 * resolves the sheet. The pairs of text and background roles, with contrast_ratio(), let a caller
 * measure how readable each combination is.
 */
#include "ui/theme/palette.h"

#include <QRegularExpression>
#include <array>
#include <cmath>

namespace ql::theme {

namespace {

// Each row is the name used in style sheets, the light colour and the dark colour. The row number
// is the Role's value: color() indexes with it and role_named() turns it back into a Role, so the
// rows must stand in the order of the enum. Swapping the first two rows would paint text in the
// window's colour without any compile error. A row too many fails to compile, but a missing one
// only leaves an empty entry at the end. Rows with the same value twice, such as paper_ink, look
// alike in both schemes.
constexpr std::array<RoleInfo, static_cast<std::size_t>(Role::Count)> kRoles{{
    {"text", 0x1E2A38, 0xE4F0FE},                  // Text
    {"window", 0xF4F7FA, 0x12181F},                // Window
    {"tooltip", 0x1E2A38, 0x323E4D},               // Tooltip
    {"on_accent", 0xFFFFFF, 0xFFFFFF},             // OnAccent
    {"accent_strong_text", 0x23737E, 0xA2D9E1},    // AccentStrongText
    {"danger_strong_text", 0xC8373C, 0xFFA29C},    // DangerStrongText
    {"surface", 0xFFFFFF, 0x191E27},               // Surface
    {"divider", 0xE3E8EE, 0x262E3A},               // Divider
    {"accent_wash", 0xEAF4F5, 0x1E2831},           // AccentWash
    {"accent_text", 0x187C87, 0x8DCDD8},           // AccentText
    {"scrollbar", 0xC9D3DC, 0x333E4B},             // Scrollbar
    {"text_muted", 0x65717F, 0xBDC7D3},            // TextMuted
    {"text_faint", 0x6C7278, 0xAAB2BB},            // TextFaint
    {"danger", 0xD73A46, 0xC73D42},                // Danger
    {"accent", 0x21818F, 0x277C88},                // Accent
    {"accent_hover", 0x34A0AF, 0x2C8B98},          // AccentHover
    {"accent_pressed", 0x277A86, 0x206974},        // AccentPressed
    {"accent_disabled", 0x9CC9CF, 0x87AEB4},       // AccentDisabled
    {"accent_border", 0xBFDDE1, 0x283D48},         // AccentBorder
    {"hover", 0xF2F8F9, 0x1C242D},                 // Hover
    {"divider_soft", 0xEEF1F4, 0x212832},          // DividerSoft
    {"input_border", 0xD6DEE6, 0x2C3642},          // InputBorder
    {"accent_soft", 0x7CC6C9, 0x6BACAE},           // AccentSoft
    {"text_meta", 0x6B7279, 0xAFB9C4},             // TextMeta
    {"warm_wash", 0xFFF6EC, 0x212328},             // WarmWash
    {"warm_text", 0xA65F05, 0xF0B280},             // WarmText
    {"danger_hover", 0xEC5C61, 0xCD4F53},          // DangerHover
    {"danger_pressed", 0xC8383D, 0xAE2F34},        // DangerPressed
    {"text_status", 0x66727A, 0xB6C0CA},           // TextStatus
    {"card_border", 0xE6EBF0, 0x242C37},           // CardBorder
    {"tool_hover", 0xEEF4F6, 0x1E2730},            // ToolHover
    {"icon_disabled", 0xC4CCD4, 0xC4CCD4},         // IconDisabled
    {"chat_wall", 0xEEF3F6, 0x1F2731},             // ChatWall
    {"field", 0xF2F5F8, 0x1E252F},                 // Field
    {"danger_text", 0xCD3041, 0xFF9591},           // DangerText
    {"failure_border", 0xF3C9C0, 0x43373D},        // FailureBorder
    {"warm", 0xF2A65A, 0xD2904D},                  // Warm
    {"failure_text", 0xB4413A, 0xFFADA3},          // FailureText
    {"text_secondary", 0x4A5663, 0xCED8E4},        // TextSecondary
    {"shade", 0x000000, 0x000000},                 // Shade
    {"text_recalled", 0x5F6B78, 0xC3CDD8},         // TextRecalled
    {"text_on_night", 0xD5DCE3, 0xD5DCE3},         // TextOnNight
    {"text_hint", 0x6B7278, 0xAFB8C2},             // TextHint
    {"accent_border_soft", 0xD6E8EB, 0x23323C},    // AccentBorderSoft
    {"accent_wash_hover", 0xE3F1F3, 0x1F2B35},     // AccentWashHover
    {"paper", 0xFFFBF1, 0xFFFBF1},                 // Paper
    {"paper_edge", 0xEFE3C8, 0xEFE3C8},            // PaperEdge
    {"paper_ink", 0x3B3226, 0x3B3226},             // PaperInk
    {"paper_pencil", 0xB09A74, 0xB09A74},          // PaperPencil
    {"error_box", 0xFFF1F0, 0x24242C},             // ErrorBox
    {"error_text_soft", 0xB4353A, 0xFFACA7},       // ErrorTextSoft
    {"error_box_border", 0xF7C9C6, 0x43353D},      // ErrorBoxBorder
    {"drawer_border", 0xDCE3EA, 0x29323E},         // DrawerBorder
    {"drawer_selected", 0xFFF1C7, 0x272820},       // DrawerSelected
    {"drawer_selected_text", 0x7A4410, 0xFDCDA9},  // DrawerSelectedText
    {"newsprint", 0xFBF6EA, 0xFBF6EA},             // Newsprint
    {"newsprint_edge", 0xE4D8BE, 0xE4D8BE},        // NewsprintEdge
    {"newsprint_kicker", 0x9C8A66, 0x9C8A66},      // NewsprintKicker
    {"newsprint_ink", 0x2B2418, 0x2B2418},         // NewsprintInk
    {"newsprint_rule", 0xCDBF9F, 0xCDBF9F},        // NewsprintRule
    {"newsprint_weather", 0x2F6F7A, 0x2F6F7A},     // NewsprintWeather
    {"newsprint_byline", 0x6E6149, 0x6E6149},      // NewsprintByline
    {"newsprint_empty", 0x8C7B5B, 0x8C7B5B},       // NewsprintEmpty
    {"newsprint_issue", 0xA8977A, 0xA8977A},       // NewsprintIssue
    {"text_disabled", 0xB3BDC7, 0x9FA6AE},         // TextDisabled
    {"disabled_fill", 0xF7F9FB, 0x1C232C},         // DisabledFill
    {"on_banner_soft", 0xD9F0F2, 0xD9F0F2},        // OnBannerSoft
    {"banner_chip", 0x143C4C, 0x103341},           // BannerChip
    {"pressed", 0xE6F1F3, 0x1F2A34},               // Pressed
    {"gacha_ten_end", 0xE07F3C, 0xC36E33},         // GachaTenEnd
    {"gacha_ten_hover", 0xF4B06A, 0xD4995B},       // GachaTenHover
    {"gacha_ten_pressed", 0xD9772F, 0xBC6727},     // GachaTenPressed
    {"impression_wash", 0xFDF1F4, 0x23242E},       // ImpressionWash
    {"impression_text", 0x8A4356, 0xFEBFCC},       // ImpressionText
    {"text_date", 0x6D7278, 0xA6ADB6},             // TextDate
    {"impression_keyword", 0xB0546C, 0xFAADBD},    // ImpressionKeyword
    {"error_wash", 0xFCEBEA, 0x28272F},            // ErrorWash
    {"error_text", 0xB3261E, 0xFFAC9D},            // ErrorText
    {"error_toast", 0xB3261E, 0x9B2019},           // ErrorToast
    {"text_body", 0x3A4654, 0xD6E1EE},             // TextBody
    {"notice_text", 0x8A5A14, 0xEFC698},           // NoticeText
    {"notice_wash", 0xFFF4E0, 0x232526},           // NoticeWash
    {"avatar_blank", 0xE6EEF2, 0x222B36},          // AvatarBlank
    {"text_disabled_soft", 0xB5C0CA, 0xB5C0CA},    // TextDisabledSoft
    {"muted_fill", 0xFDEEEE, 0x26252E},            // MutedFill
    {"danger_border", 0xF4B9BB, 0xD4A0A2},         // DangerBorder
    {"muted_hover", 0xFBE2E3, 0x2F2A34},           // MutedHover
    {"remove_hover", 0xFDF3F3, 0x22242C},          // RemoveHover
    {"pick_fill", 0xF7FAFC, 0x1B222B},             // PickFill
    {"pick_border", 0xDCE4EB, 0x28323E},           // PickBorder
    {"pick_hover", 0xEEF6F7, 0x1D262F},            // PickHover
    {"pick_pressed", 0xE3F0F2, 0x1F2B35},          // PickPressed
    {"accent_wash_strong", 0xDCEEF0, 0x202E38},    // AccentWashStrong
    {"liked_wash", 0xFFF1E6, 0x252529},            // LikedWash
    {"liked_text", 0xB55204, 0xF9AA7D},            // LikedText
    {"text_time", 0x6B7176, 0xA7AFB7},             // TextTime
    {"banner_end", 0x1E5F74, 0x195264},            // BannerEnd
    {"hover_soft", 0xF7FBFC, 0x1A222B},            // HoverSoft
    {"tile_navy", 0x3A5A80, 0x314D6E},             // TileNavy
    {"tile_rose", 0xD9738A, 0xBC6377},             // TileRose
    {"profile_fade", 0xEEF7F8, 0x1C262F},          // ProfileFade
    {"room", 0x3A2A22, 0x3A2A22},                  // Room
    {"room_surface", 0xFFFFFF, 0xFFFFFF},          // RoomSurface
    {"room_affection", 0x7A3B2E, 0x7A3B2E},        // RoomAffection
    {"room_text", 0x1E2A38, 0x1E2A38},             // RoomText
    {"room_accent_wash", 0xEAF4F5, 0xEAF4F5},      // RoomAccentWash
    {"room_text_hint", 0x8A96A3, 0x8A96A3},        // RoomTextHint
    {"note_title", 0xB4532A, 0xB4532A},            // NoteTitle
    {"room_warm", 0xF2A65A, 0xF2A65A},             // RoomWarm
    {"room_wake_edge", 0xFFDCB4, 0xFFDCB4},        // RoomWakeEdge
    {"room_on_accent", 0xFFFFFF, 0xFFFFFF},        // RoomOnAccent
    {"room_wake_hover", 0xF6B26C, 0xF6B26C},       // RoomWakeHover
    {"room_wake_pressed", 0xE09246, 0xE09246},     // RoomWakePressed
    {"room_accent_soft", 0x7CC6C9, 0x7CC6C9},      // RoomAccentSoft
    {"room_accent", 0x2F8F9D, 0x2F8F9D},           // RoomAccent
    {"room_accent_hover", 0x34A0AF, 0x34A0AF},     // RoomAccentHover
    {"room_accent_pressed", 0x277A86, 0x277A86},   // RoomAccentPressed
    {"room_accent_text", 0x2F8F9D, 0x2F8F9D},      // RoomAccentText
    {"note_ink", 0x3B3026, 0x3B3026},              // NoteInk
    {"room_accent_border", 0xBFDDE1, 0xBFDDE1},    // RoomAccentBorder
    {"room_hover", 0xF2F8F9, 0xF2F8F9},            // RoomHover
    {"room_scrim", 0x141B26, 0x141B26},            // RoomScrim
    {"room_on_scrim", 0xF4F7FA, 0xF4F7FA},         // RoomOnScrim
    {"note_card", 0xFFFDF8, 0xFFFDF8},             // NoteCard
    {"note_card_edge", 0xF0E6D6, 0xF0E6D6},        // NoteCardEdge
    {"note_card_hover", 0xFFF7EA, 0xFFF7EA},       // NoteCardHover
    {"note_glyph", 0xFCEBD3, 0xFCEBD3},            // NoteGlyph
    {"note_meta", 0xA38B70, 0xA38B70},             // NoteMeta
    {"scrim", 0x141B26, 0x05080C},                 // Scrim
    {"note_sheet", 0xFFFBF2, 0xFFFBF2},            // NoteSheet
    {"note_sheet_edge", 0xEBDDC4, 0xEBDDC4},       // NoteSheetEdge
    {"note_rule", 0xE6D3B3, 0xE6D3B3},             // NoteRule
    {"voice_text_fill", 0xF1F4F7, 0x1F2630},       // VoiceTextFill
    {"shadow", 0x102030, 0x000000},                // Shadow
    {"dim", 0x0E1620, 0x000000},                   // Dim
    {"row_selected", 0xEEF7F8, 0x1C262F},          // RowSelected
    {"row_hover", 0xF5F9FA, 0x1C232C},             // RowHover
    {"check_ring", 0xB8C4CF, 0x5A6878},            // CheckRing
    {"focus_ring", 0x3A9BB0, 0x6CC3D4},            // FocusRing
    {"search_hit", 0xFFD666, 0xFFD666},            // SearchHit
    {"on_search_hit", 0x1E2A38, 0x1E2A38},         // OnSearchHit
    {"card_back_fade", 0xE9F5F6, 0x1D2831},        // CardBackFade
    {"newsprint_glyph", 0xC9B88F, 0xC9B88F},       // NewsprintGlyph
    {"note_glyph_ink", 0xC77D2E, 0xC77D2E},        // NoteGlyphInk
    {"search_section", 0xF4F6F8, 0x1E252E},        // SearchSection
    {"search_snippet", 0x5A6673, 0xC3CCD6},        // SearchSnippet
    {"search_mark", 0xFFE58F, 0xFFE58F},           // SearchMark
    {"search_selected", 0xEAF2F4, 0x1F2932},       // SearchSelected
    {"toggle_off", 0xCFD8E1, 0x3A4553},            // ToggleOff
    {"row_pinned", 0xF3F6F8, 0x1E252E},            // RowPinned
}};

// Text role first, then the background it is drawn on. The two groups record where a combination
// occurs, so a pair may stand in both, as AccentText on Surface does; removing it from one group
// does not remove it from the list. A new combination of text and background has to be added here
// by hand, because nothing derives the list from the widgets or the sheets.
constexpr TextPair kTextPairs[] = {
    // painted by widgets
    {Role::Text, Role::SearchSelected},
    {Role::SearchSnippet, Role::Surface},
    {Role::SearchSnippet, Role::SearchSelected},
    {Role::TextStatus, Role::SearchSection},
    {Role::TextTime, Role::Surface},
    {Role::OnSearchHit, Role::SearchMark},
    {Role::OnSearchHit, Role::SearchHit},
    {Role::AccentText, Role::Surface},
    {Role::TextMuted, Role::Surface},
    {Role::Text, Role::RowPinned},
    {Role::TextStatus, Role::RowPinned},
    {Role::TextTime, Role::RowPinned},
    {Role::AccentStrongText, Role::Surface},
    {Role::TextFaint, Role::Surface},
    {Role::TextMeta, Role::Surface},
    // from the style sheets
    {Role::AccentStrongText, Role::AccentWash},
    {Role::AccentStrongText, Role::Surface},
    {Role::AccentStrongText, Role::Window},
    {Role::AccentText, Role::Hover},
    {Role::AccentText, Role::Surface},
    {Role::AccentText, Role::Window},
    {Role::DangerStrongText, Role::Surface},
    {Role::DangerStrongText, Role::Window},
    {Role::DangerText, Role::MutedFill},
    {Role::DrawerSelectedText, Role::Surface},
    {Role::DrawerSelectedText, Role::Window},
    {Role::ErrorText, Role::ErrorWash},
    {Role::ErrorText, Role::Surface},
    {Role::ErrorText, Role::Window},
    {Role::ErrorTextSoft, Role::ErrorBox},
    {Role::ErrorTextSoft, Role::Surface},
    {Role::ErrorTextSoft, Role::Window},
    {Role::FailureText, Role::Surface},
    {Role::FailureText, Role::Window},
    {Role::ImpressionKeyword, Role::Surface},
    {Role::ImpressionKeyword, Role::Window},
    {Role::ImpressionText, Role::ImpressionWash},
    {Role::LikedText, Role::LikedWash},
    {Role::NoticeText, Role::NoticeWash},
    {Role::OnAccent, Role::Accent},
    {Role::OnAccent, Role::BannerChip},
    {Role::OnAccent, Role::Danger},
    {Role::OnAccent, Role::Tooltip},
    {Role::Text, Role::AccentWash},
    {Role::Text, Role::Surface},
    {Role::Text, Role::VoiceTextFill},
    {Role::Text, Role::Window},
    {Role::TextBody, Role::Surface},
    {Role::TextBody, Role::Window},
    {Role::TextDate, Role::Surface},
    {Role::TextDate, Role::Window},
    {Role::TextFaint, Role::Surface},
    {Role::TextFaint, Role::Window},
    {Role::TextHint, Role::Surface},
    {Role::TextHint, Role::Window},
    {Role::TextMeta, Role::Surface},
    {Role::TextMeta, Role::Window},
    {Role::TextMuted, Role::Field},
    {Role::TextMuted, Role::Surface},
    {Role::TextMuted, Role::Window},
    {Role::TextSecondary, Role::Surface},
    {Role::TextSecondary, Role::Window},
    {Role::TextStatus, Role::Surface},
    {Role::TextStatus, Role::Window},
    {Role::TextTime, Role::Surface},
    {Role::TextTime, Role::Window},
    {Role::WarmText, Role::Surface},
    {Role::WarmText, Role::WarmWash},
    {Role::WarmText, Role::Window},
};

// Light until the first set_current_scheme(), so colours asked for before a theme is applied have
// a defined scheme. There is one value for the whole process, not one per window.
Scheme g_scheme = Scheme::Light;

// Turns one sRGB channel, 0 to 255, into linear light from 0 to 1. The stored values are not
// proportional to light: 128 is about half of 255 but gives only about 0.216. Luminance has to be
// summed from the linear values, or mid tones would count as far too bright.
double channel(int value) {
    const double c = value / 255.0;
    // The curve is a straight line near black and a power above it. 10 / 255 is about 0.039 and
    // takes the line, 11 / 255 is about 0.043 and takes the power.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance: the weights add up to 1, so black gives 0 and white gives 1. Green counts
// most and blue least, as the eye sees them; pure green alone gives 0.7152, pure blue 0.0722.
// Alpha is not looked at, so a translucent colour is measured as if it were opaque.
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

// A view of the static table, valid for the whole run. The position in it is the Role's value, so
// a caller that walks it can cast the index to a Role.
std::span<const RoleInfo> roles() { return kRoles; }

// An exact, case-sensitive search from the front. Names must therefore be unique: with two equal
// ones the later row could not be reached from a style sheet, though color() would still find it
// by its Role.
std::optional<Role> role_named(std::string_view name) {
    for (std::size_t i = 0; i < kRoles.size(); ++i) {
        if (kRoles[i].name == name) return static_cast<Role>(i);
    }
    return std::nullopt;
}

Scheme current_scheme() { return g_scheme; }
// Only stores the value; nothing is repainted. Colours already taken by a widget and text already
// resolved into a sheet keep the old scheme, so a visible change goes through apply_theme(), which
// sets this before it installs the new sheet.
void set_current_scheme(Scheme scheme) { g_scheme = scheme; }

// The scheme is taken from the argument, not from the current one, so a palette can be built for
// either. The role must be a real one: Role::Count is one past the last row, and the index is not
// checked. The table holds no alpha, and QColor::fromRgb makes the result opaque.
QColor color(Role role, Scheme scheme) {
    const RoleInfo& info = kRoles[static_cast<std::size_t>(role)];
    return QColor::fromRgb(scheme == Scheme::Dark ? info.dark : info.light);
}

// For style sheets put together in code. Accent in the light scheme gives "#21818F" at alpha 255
// and "rgba(33, 129, 143, 128)" at alpha 128. Alpha runs from 0 to 255, not from 0 to 1; larger
// values count as opaque, while there is no lower limit, so callers pass 0 or more.
QString css(Role role, int alpha) {
    const QColor c = color(role);
    if (alpha >= 255) return c.name().toUpper();
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

std::span<const TextPair> text_pairs() { return kTextPairs; }

// The contrast ratio as WCAG defines it, from 1 for equal colours to 1.05 / 0.05 = 21 for black
// and white. The lighter colour is always put on top, so the order of the arguments does not
// matter, and the 0.05 keeps black from dividing by zero. Light OnAccent on Accent has luminances
// of 1 and about 0.18, which gives 1.05 / 0.23, about 4.56.
double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Walks the matches once and builds a new string: the text between two names is copied, each known
// name is replaced. The offsets in last always refer to the input sheet, since the replacements
// differ in length from the names. In the light scheme "@accent" becomes "#21818F" and
// "@shadow/40" becomes "rgba(16, 32, 48, 40)".
QString resolve_roles(const QString& sheet, Scheme scheme) {
    // A name starts with a lower-case letter, so a placeholder like @ASSETS@ does not match. The
    // match takes as many characters as it can: "@accent_wash" is looked up whole and never as
    // "accent" with a rest. A role whose name used other characters could not be written in a
    // sheet.
    static const QRegularExpression re(QStringLiteral("@([a-z][a-z0-9_]*)(?:/(\\d{1,3}))?"));
    QString out;
    out.reserve(sheet.size());
    qsizetype last = 0;
    auto it = re.globalMatch(sheet);
    while (it.hasNext()) {
        const auto m = it.next();
        const auto role = role_named(m.captured(1).toStdString());
        // Leaving last where it is keeps an unknown name in the text: the next copy, or the one
        // after the loop, starts before it and carries it over as written.
        if (!role) continue;
        out += QStringView(sheet).mid(last, m.capturedStart() - last);
        QColor c = color(*role, scheme);
        // Asks whether an alpha was written, not what it is, so "/0" gives a fully transparent
        // colour instead of an opaque one. Three digits allow up to 999, hence the cap at 255.
        if (m.hasCaptured(2)) {
            out += QString("rgba(%1, %2, %3, %4)")
                       .arg(c.red())
                       .arg(c.green())
                       .arg(c.blue())
                       .arg(std::min(255, m.captured(2).toInt()));
        } else {
            out += c.name().toUpper();
        }
        last = m.capturedEnd();
    }
    // The rest after the last replaced name. Without any known name last is still 0, and the sheet
    // comes back unchanged.
    out += QStringView(sheet).mid(last);
    return out;
}

}  // namespace ql::theme
