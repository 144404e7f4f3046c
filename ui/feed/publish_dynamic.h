#pragma once

// Writing a post: the text, and operators chosen with "@" who are mentioned and answer it.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/json.h"
#include "ui/ui_context.h"
#include "ui/widgets/operator_multi_select.h"

class QLayout;
class QPlainTextEdit;
class QPushButton;

namespace ql {

class PublishDynamic final : public QWidget {
    Q_OBJECT
public:
    PublishDynamic(UiContext& ui, QWidget* parent);

    // A fresh picker each time, without preselection.
    void open_picker();
    void on_operators_selected(const std::vector<std::int64_t>& ids);
    void publish();

    [[nodiscard]] QPlainTextEdit* editor() const { return editor_; }
    [[nodiscard]] QPushButton* at_button() const { return at_; }
    [[nodiscard]] QPushButton* publish_button() const { return publish_; }
    [[nodiscard]] OperatorMultiSelect* picker() const { return picker_; }
    [[nodiscard]] const std::vector<std::int64_t>& chosen_ids() const { return chosen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiContext& ui_;
    QLayout* page_layout_ = nullptr;
    QPlainTextEdit* editor_;
    QPushButton* at_;
    QPushButton* publish_;
    QPointer<OperatorMultiSelect> picker_;
    std::vector<std::int64_t> chosen_;
};

}  // namespace ql
