#pragma once

#include <QWidget>

#include "core/json.h"
#include "ui/ui_context.h"

class QTextEdit;
class QVBoxLayout;

namespace ql {

// Her day at a glance: the eight lines of her schedule, pushed from the home screen.
class SchedulePage final : public QWidget {
    Q_OBJECT
public:
    SchedulePage(UiContext& ui, QWidget* parent);

    [[nodiscard]] QTextEdit* text_area() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_text();
    static constexpr int kMaxColumn = 640;
    UiContext& ui_;
    QVBoxLayout* body_ = nullptr;
    QTextEdit* text_;
};

}  // namespace ql
