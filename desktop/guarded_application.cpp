/*
 * Catches exceptions thrown while an event is delivered and reports their text to the log, or to
 * stderr while no log is set.
 */
#include "desktop/guarded_application.h"

#include <cstdio>
#include <exception>
#include <string>

#include "core/runtime.h"

namespace ql {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("未知类型的异常");
    }
    // Reached only after an exception: the event then counts as not handled.
    return false;
}

void GuardedApplication::report(const char* what) {
    const std::string line = std::string("Qingluan: 事件处理中出现未处理的异常：") + what;
    if (log_) {
        log_->error("Desktop", line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace ql
