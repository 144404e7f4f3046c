#pragma once

// One HTTP/1.1 exchange with a server on 127.0.0.1, blocking: a TestHttp handler built on it
// lets services on virtual time talk to a real server (the WebDAV servers of the tests), so a
// back-off of an hour runs in microseconds while every byte goes over a real socket.

#include "core/runtime.h"

namespace ql::test {

// Only http://127.0.0.1:PORT/...; anything else is CannotStart.
HttpResponse blocking_exchange(const HttpRequest& request);

}  // namespace ql::test
