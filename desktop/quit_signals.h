#pragma once

// SIGTERM (logout, shutdown), SIGINT (Ctrl+C) and SIGHUP (the terminal went away) quit the app
// the way closing its window does: the event loop ends and everything is saved on the normal
// exit path. A second such signal while quitting ends the process at once.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace ql {

class QuitSignals final : public QObject {
    Q_OBJECT
public:
    // on_signal runs on the UI thread with the signal's name ("SIGTERM"); it is meant to quit.
    explicit QuitSignals(std::function<void(const char* name)> on_signal,
                         QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void(const char*)> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ql
