/*
 * Shows a short-lived message label near the bottom of a page, deleting any earlier one first.
 */
#include "ui/widgets/toast.h"

#include <QLabel>
#include <QTimer>

#include "ui/widgets/common.h"

namespace ql {

QLabel* show_toast(QWidget* page, const QString& text, bool error) {
    // One at a time: a newer note replaces the one still showing.
    for (auto* old : page->findChildren<QLabel*>("toast", Qt::FindDirectChildrenOnly)) delete old;
    auto* toast = plain_label(text, page, "toast");
    toast->setProperty("error", error);
    toast->setWordWrap(true);
    toast->setAlignment(Qt::AlignCenter);
    // A page 320 wide gives 272; one 200 wide gives 152, raised to 160.
    const int width = std::min(page->width() - 48, 360);
    toast->setFixedWidth(std::max(width, 160));
    toast->adjustSize();
    toast->move((page->width() - toast->width()) / 2, page->height() - toast->height() - 96);
    toast->show();
    toast->raise();
    // The label is the timer's context, so deleting it early cancels the timeout.
    QTimer::singleShot(error ? 6000 : 3500, toast, &QObject::deleteLater);
    return toast;
}

}  // namespace ql
