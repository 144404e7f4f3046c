/*
 * Turns termination signals into ordinary callbacks on the event loop. The constructor opens a
 * socket pair, watches its read end with a notifier, then installs the handler; the handler writes
 * one byte per signal, and the notifier's slot drains the bytes and passes on the names. The pair
 * is file-level state because a signal handler gets no object pointer, so only one object may
 * exist at a time.
 */
#include "desktop/quit_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace ql {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler may do almost nothing: it writes the signal number to a socket that the event
// loop watches.
int g_pipe[2] = {-1, -1};

void on_signal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t n = ::write(g_pipe[1], &byte, 1);
    (void)n;
    // The next one ends the process, in case quitting hangs.
    std::signal(number, SIG_DFL);
    errno = saved;
}

const char* signal_name(int number) {
    switch (number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(const char*)> on_signal_fn, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal_fn)) {
    // Non-blocking ends keep the handler from waiting and let the read loop below stop once the
    // buffer is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        std::perror("Qingluan: socketpair");
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1) {
            if (on_signal_) on_signal_(signal_name(byte));
        }
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Default handling returns before the descriptors close, so a late signal finds no handler
    // that would write to them.
    for (int number : kSignals) std::signal(number, SIG_DFL);
    delete notifier_;
    for (int& fd : g_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace ql
