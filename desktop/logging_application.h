#pragma once

// An application object that keeps running when an event handler throws: the exception is
// logged with its text instead of leaving the event loop, which Qt cannot unwind through (the
// process would end without a word).

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <exception>
#include <string>

#include "core/runtime.h"

namespace ql {

template <class Base>
class LoggingApplication final : public Base {
public:
    LoggingApplication(int& argc, char** argv) : Base(argc, argv) {}

    // Until a log is set, lines go to stderr.
    void set_log(Log* log) { log_ = log; }

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return Base::notify(receiver, event);
        } catch (const std::exception& e) {
            report(std::string("事件处理中出现未捕获的异常: ") + e.what(), event);
        } catch (...) {
            report("事件处理中出现未知的异常", event);
        }
        return false;
    }

private:
    void report(std::string line, QEvent* event) {
        line += "（事件类型 " + std::to_string(static_cast<int>(event->type())) + "）";
        if (log_) {
            log_->error("App", line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    Log* log_ = nullptr;
};

}  // namespace ql
