#pragma once

// The application object. An exception that escapes an event handler (a timer, a network
// completion, a click) is logged with its text and the event loop goes on, instead of the
// process ending without a word.

#include <QApplication>

namespace ql {

class Log;

class GuardedApplication final : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    // Where escaped exceptions are reported; stderr until set. The log must outlive the loop.
    void set_log(Log* log) { log_ = log; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const char* what);
    Log* log_ = nullptr;
};

}  // namespace ql
