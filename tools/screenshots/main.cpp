// Renders each screen of the app to PNG files in a folder given on the command line:
//   screenshots OUT_DIR [name-filter]
// With QL_SHOT_SIZE=WxH each screen is shown at that window size instead (after its scenario),
// and the file name gets "@WxH". With QL_SHOT_SCHEME=dark it is shown in the dark palette
// (and the file name gets "@dark"); QL_SHOT_TEXT=1.5 scales its text (and adds "@text150").
// The app runs on virtual time with a temporary data directory, offscreen unless told otherwise.

#include <QApplication>
#include <QSize>
#include <cstdio>
#include <filesystem>

#include "core/assets.h"
#include "tools/screenshots/screenshots.h"
#include "ui/theme.h"
#include "ui/theme/appearance.h"

namespace ql::shots {
std::vector<Scenario>& registry() {
    static std::vector<Scenario> all;
    return all;
}
}  // namespace ql::shots

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An option in place of the folder (--help) once filled a folder of that name in the tree.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s OUT_DIR [name-filter]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::string filter = argc > 2 ? argv[2] : "";
    std::filesystem::create_directories(out);
    QSize size;
    if (const QByteArray env = qgetenv("QL_SHOT_SIZE"); !env.isEmpty()) {
        const QList<QByteArray> parts = env.split('x');
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    const bool dark = qgetenv("QL_SHOT_SCHEME") == "dark";
    const double text_scale =
        qEnvironmentVariableIsSet("QL_SHOT_TEXT") ? qgetenv("QL_SHOT_TEXT").toDouble() : 1.0;
    int failures = 0;
    for (const auto& s : ql::shots::registry()) {
        if (!filter.empty() && s.name.find(filter) == std::string::npos) continue;
        ql::test::UiHarness h;
        s.run(h);
        std::string name = s.name;
        if (size.isValid() && h.window) {
            h.window->resize(size);
            h.pump();
            name += "@" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        }
        if ((dark || text_scale != 1.0) && h.window) {
            if (dark) h.window->appearance().set_mode("dark");
            if (text_scale != 1.0)
                h.ctx->settings().set_setting(ql::Appearance::kTextScaleKey, text_scale);
            h.pump();
            if (dark) name += "@dark";
            if (text_scale != 1.0)
                name += "@text" + std::to_string(static_cast<int>(text_scale * 100 + 0.5));
        }
        const auto file = (out / (name + ".png")).string();
        const bool saved = h.save_png(file);
        // The next scenario starts from the light look at 100 %, as a new app does.
        if (dark || text_scale != 1.0) ql::apply_theme(app, ql::Assets(ql::test::source_dir()));
        if (saved) {
            std::printf("%s\n", file.c_str());
        } else {
            std::fprintf(stderr, "failed: %s\n", file.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
