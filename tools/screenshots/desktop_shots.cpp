// Screenshots of what the app shows outside its window: the notice of a start that failed and
// the tray icon's unread count.

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>

#include "desktop/desktop_shell.h"
#include "desktop/startup_notice.h"
#include "tools/screenshots/screenshots.h"
#include "ui/app_window.h"
#include "ui/widgets/common.h"

namespace {

// Shows `image` centred on a plain backdrop over the whole window: these have no window of ours.
void show_alone(ql::test::UiHarness& h, const QPixmap& image) {
    auto* backdrop = new QLabel(h.window.get());
    backdrop->setStyleSheet("background: #5B6770;");
    backdrop->setAlignment(Qt::AlignCenter);
    backdrop->setPixmap(image);
    backdrop->setGeometry(h.window->rect());
    backdrop->show();
}

}  // namespace

QL_SCREENSHOT("desktop_startup_notice") {
    h.start();
    QApplication::setWindowIcon(ql::asset_icon(h.ctx->assets(), "app_icon"));
    QMessageBox box;
    ql::prepare_startup_notice(box, "青鸾已在运行，但没有响应。",
                               "数据目录 /home/星野/.local/share/qingluan 正被另一个青鸾使用。"
                               "请稍候再试，或先关闭它。");
    box.show();  // styled when shown, as by exec()
    h.pump();
    show_alone(h, box.grab());
    box.hide();
}

QL_SCREENSHOT("desktop_tray_counts") {
    h.start();
    const QIcon base = ql::asset_icon(h.ctx->assets(), "app_icon");
    QPixmap strip(4 * 88, 88);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    int x = 12;
    for (int n : {0, 3, 27, 120}) {
        p.drawPixmap(x, 12, ql::icon_with_count(base, n).pixmap(64, 64));
        x += 88;
    }
    p.end();
    show_alone(h, strip);
}
