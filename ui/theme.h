#pragma once

class QApplication;

namespace ql {

class Assets;

// The app's look: fonts chosen so Chinese renders in its Simplified forms, and the one style
// sheet of assets/UI/theme.qss (image paths in it are relative to the asset root: @ASSETS@/...).
void apply_theme(QApplication& app, const Assets& assets);

}  // namespace ql
