#pragma once

// The newspaper screen: the stored issues one at a time, newest first, with steps to older ones,
// and a button that has a new issue written (a notice covers the page meanwhile; a failure says
// so in a box that offers to try again).

#include <QPointer>
#include <cstddef>

#include "core/json.h"
#include "core/signal.h"
#include "store/records.h"
#include "ui/hub/stack_page.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace ql {

class PageLayer;

class NewspaperPage final : public StackPage {
    Q_OBJECT
public:
    static constexpr const char* FAILURE_TEXT = "报纸生成失败，请检查网络或API配置";

    NewspaperPage(UiContext& ui, QWidget* parent);

    void show_newspaper(std::size_t index);
    void show_empty();
    void show_previous();
    void show_next();
    void generate();

    [[nodiscard]] std::size_t index() const { return index_; }
    [[nodiscard]] std::size_t count() const { return papers_.size(); }
    QLabel* title_label() const { return title_; }
    QLabel* weather_label() const { return weather_; }
    QLabel* reporter_label() const { return reporter_; }
    QLabel* editor_label() const { return editor_; }
    QLabel* body_label() const { return body_text_; }
    QLabel* issue_label() const { return issue_; }
    QPushButton* prev_button() const { return prev_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* generate_button() const { return generate_; }
    PageLayer* loading() const { return loading_; }
    // The failure box while it is shown, else nullptr.
    PageLayer* failure_box() const;

private:
    void reload();
    void set_busy(bool busy);
    void show_failure();
    void animate_loading(int step);
    void set_empty_look(bool empty);

    std::vector<NewspaperIssue> papers_;
    std::size_t index_ = 0;
    // Set by this screen's own generation; a generation started elsewhere leaves it false.
    bool waiting_ = false;
    Lifetime life_;

    QLabel* title_;
    QLabel* weather_;
    QLabel* reporter_;
    QLabel* editor_;
    QLabel* issue_;
    QWidget* meta_;  // weather, bylines and the rule under them
    QLabel* empty_art_;
    QScrollArea* scroll_;
    QLabel* body_text_;
    QPushButton* prev_;
    QPushButton* next_;
    QPushButton* generate_;
    PageLayer* loading_;
    QLabel* loading_dots_;
    QPointer<PageLayer> failure_;
    Connections connections_;
};

}  // namespace ql
