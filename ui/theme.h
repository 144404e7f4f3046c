#pragma once

#include <QString>

#include "ui/theme/palette.h"

class QApplication;

namespace ql {

class Assets;

// How the app looks right now: the palette, and the text size as the desktop's font size in
// pixels times the user's scale (0.85 to 1.5).
struct ThemeOptions {
    theme::Scheme scheme;
    int base_pixels = 14;
    double text_scale = 1.0;
};

// The app's look: fonts chosen so Chinese renders in its Simplified forms, and the one style
// sheet of assets/UI/theme.qss (image paths in it are relative to the asset root: @ASSETS@/...,
// colours are palette roles: @role). Sizes in the sheet are written for a 14 px font and scale
// with the options.
void apply_theme(QApplication& app, const Assets& assets, const ThemeOptions& options);
// The light palette at 14 px.
void apply_theme(QApplication& app, const Assets& assets);

// A font size of the design (written for 14 px text) at the text size shown now: for widgets that
// paint their own text.
int text_px(int design_px);

// Every "font-size: Npx" of a style sheet times factor (at least 8 px).
QString scale_font_sizes(const QString& sheet, double factor);

}  // namespace ql
