/*
 * Declares the page for colour scheme and text size, which mirrors the stored settings in its
 * buttons and label, and the fixed page of shortcuts.
 */
#pragma once

// 设置 → 外观: the scheme (跟随系统 / 浅色 / 深色) and the text size; 设置 → 快捷键: the
// window's keys.

#include <QPushButton>

#include "core/signal.h"
#include "ui/hub/stack_page.h"

class QLabel;

namespace ql {

class SceneManager;

class AppearanceSetting final : public StackPage {
    Q_OBJECT
public:
    AppearanceSetting(UiContext& ui, QWidget* parent);

    [[nodiscard]] QPushButton* scheme_button(const std::string& mode) const;
    [[nodiscard]] QLabel* scale_label() const { return scale_; }
    [[nodiscard]] QPushButton* smaller_button() const { return smaller_; }
    [[nodiscard]] QPushButton* larger_button() const { return larger_; }
    [[nodiscard]] QPushButton* reset_button() const { return reset_; }

private:
    // Reads the settings into the widgets and writes nothing back, so it can run after every
    // change.
    void show_state();

    // Created in the constructor and owned by their Qt parents; the accessors hand out plain
    // pointers that are valid only while the page lives.
    QPushButton* system_;
    QPushButton* light_;
    QPushButton* dark_;
    QLabel* scale_;
    QPushButton* smaller_;
    QPushButton* larger_;
    QPushButton* reset_;
    Connections connections_;
};

class ShortcutsSetting final : public StackPage {
    Q_OBJECT
public:
    ShortcutsSetting(UiContext& ui, QWidget* parent);
};

void register_appearance_pages(SceneManager& scenes);

}  // namespace ql
