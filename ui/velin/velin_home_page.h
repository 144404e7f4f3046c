#pragma once

#include <QWidget>

#include "ui/ui_context.h"

namespace ql {

// The companion's home screen; the app opens on it.
class VelinHomePage : public QWidget {
    Q_OBJECT
public:
    VelinHomePage(UiContext& ui, QWidget* parent);

private:
    UiContext& ui_;
};

}  // namespace ql
