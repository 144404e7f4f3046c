#include "ui/app_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/app_context.h"

namespace ql {

AppWindow::AppWindow(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setWindowTitle("青鸾");
    resize(430, 900);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromStdString("欢迎回来，" + context_.user->get_nickname()), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

}  // namespace ql
