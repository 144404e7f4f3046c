#pragma once

// While an input method is composing in a field (pinyin typed, no character chosen yet), the
// window's shortcuts stay quiet: Ctrl+K or Alt+↓ belong to the candidate list then.

#include <QObject>
#include <QPointer>

class QWidget;

namespace ql {

class ComposingGuard final : public QObject {
    Q_OBJECT
public:
    explicit ComposingGuard(QObject* parent = nullptr);
    ~ComposingGuard() override;
    [[nodiscard]] bool composing() const { return composing_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> composing_;  // the field with text being composed
};

}  // namespace ql
