#pragma once

#include <QWidget>

namespace ql {

class AppContext;

// The one window of the app, in phone proportions.
class AppWindow final : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& context_;
};

}  // namespace ql
