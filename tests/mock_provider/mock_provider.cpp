/*
 * Runs a small HTTP server on a loopback port in its own thread, so that client code can be tested
 * against scripted model, speech and upload answers. A test builds MockAnswer values and queues
 * them; a Connection parses each request, records it, takes the next matching answer and writes
 * it, late, slowly, cut short or not at all if the answer says so. The State is shared by the test
 * thread and the server thread, and its mutex guards the queues and records. Sockets belong to the
 * server thread, so creating and destroying the server is sent there and waited for.
 */
#include "tests/mock_provider/mock_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

namespace ql::test {

namespace {

using nlohmann::json;

// Invalid UTF-8 in the text is replaced instead of making dump throw, so a test may pass arbitrary
// bytes.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The cast to unsigned char matters: tolower is undefined for the negative values that a plain
// char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Turns the " x" left after the colon of "Host: x" into "x"; a text of blanks alone becomes empty.
std::string trim_ascii(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A status not listed still gets a word, so that the status line keeps its three parts.
const char* reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Used as the fallback until set_default replaces it. A request nobody planned for gets a prompt
// 404 and not a hanging connection.
MockAnswer not_found() {
    return MockAnswer::error(404, R"({"error":{"message":"mock provider: no answer queued"}})");
}

}  // namespace

// ---------------------------------------------------------------- answers

MockAnswer MockAnswer::chat_text(const std::string& text) {
    // The client finds the text at choices[0].message.content. json::array is spelled out so that
    // choices is a list even with a single object in it.
    json body = {
        {"id", "chatcmpl-mock"},
        {"object", "chat.completion"},
        {"created", 1773547200},
        {"model", "mock-model"},
        {"choices", json::array({{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", text}}},
                                  {"finish_reason", "stop"}}})},
        {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}},
    };
    return json_body(dump(body));
}

MockAnswer MockAnswer::dashscope_text(const std::string& text) {
    // The choices sit one level deeper than in chat_text, at output.choices[0].message.content.
    json body = {
        {"output",
         {{"choices", json::array({{{"finish_reason", "stop"},
                                    {"message", {{"role", "assistant"}, {"content", text}}}}})}}},
        {"usage", {{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15}}},
        {"request_id", "mock-request"},
    };
    return json_body(dump(body));
}

MockAnswer MockAnswer::gemini_text(const std::string& text) {
    // Here the text is at candidates[0].content.parts[0].text, and the speaker's role is "model",
    // not "assistant".
    json body = {
        {"candidates",
         json::array({{{"content", {{"role", "model"}, {"parts", json::array({{{"text", text}}})}}},
                       {"finishReason", "STOP"}}})},
        {"usageMetadata", {{"promptTokenCount", 10}, {"candidatesTokenCount", 5}}},
        {"modelVersion", "mock-model"},
    };
    return json_body(dump(body));
}

MockAnswer MockAnswer::empty_choices() {
    // The body is well-formed JSON, so a client passes the parsing step and then finds no first
    // choice to read.
    return json_body(R"({"id":"chatcmpl-mock","object":"chat.completion","created":1773547200,)"
                     R"("model":"mock-model","choices":[]})");
}

MockAnswer MockAnswer::error(int status, const std::string& body) {
    MockAnswer a;
    a.status = status;
    a.body = body;
    return a;
}

MockAnswer MockAnswer::raw(const std::string& body) {
    MockAnswer a;
    a.body = body;
    // Plain text is announced, so the content type does not promise JSON.
    a.content_type = "text/plain; charset=utf-8";
    return a;
}

MockAnswer MockAnswer::json_body(const std::string& body) {
    MockAnswer a;
    a.body = body;
    return a;
}

// The modifiers take an answer by value and return it changed, so they wrap any builder, as in
// delayed(chat_text("hi"), 0.5).
MockAnswer MockAnswer::delayed(MockAnswer a, double seconds) {
    a.delay_seconds = seconds;
    return a;
}

MockAnswer MockAnswer::dropped() {
    MockAnswer a;
    a.drop_connection = true;
    return a;
}

MockAnswer MockAnswer::truncated(MockAnswer a) {
    a.truncate_body = true;
    return a;
}

MockAnswer MockAnswer::dripped(MockAnswer a, double seconds_per_byte) {
    a.drip_seconds = seconds_per_byte;
    return a;
}

// The count includes the request being answered, because parse_one records it first. A count of 1
// therefore answers at once, and 2 holds the reply until another request has come in on any
// connection.
MockAnswer MockAnswer::after_requests(MockAnswer a, std::size_t count) {
    a.wait_for_requests = count;
    return a;
}

MockAnswer MockAnswer::tts_audio(const std::string& mp3_bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(mp3_bytes.size() * 2);
    // Each byte becomes two hex digits: 0xFB gives "fb". Reading the bytes as unsigned keeps c >>
    // 4 within 0 to 15; a negative char would index outside the table.
    for (unsigned char c : mp3_bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    // audio_size counts the audio bytes, which is half the length of the hex text.
    json body = {
        {"data", {{"audio", hex}, {"status", 2}}},
        {"extra_info", {{"audio_format", "mp3"}, {"audio_size", mp3_bytes.size()}}},
        {"trace_id", "mock-trace"},
        {"base_resp", {{"status_code", 0}, {"status_msg", "success"}}},
    };
    return json_body(dump(body));
}

// The digits are pasted in without quotes, so the argument has to be a plain number for the body
// to stay valid JSON.
MockAnswer MockAnswer::upload_ok(const std::string& file_id_digits) {
    // The id is written as the digits given, so ids beyond 2^53 reach the client unrounded.
    return json_body(
        R"({"file":{"file_id":)" + file_id_digits +
        R"(,"bytes":5896337,"created_at":1700469398,"filename":"sample.mp3",)"
        R"("purpose":"voice_clone"},"base_resp":{"status_code":0,"status_msg":"success"}})");
}

MockAnswer MockAnswer::clone_ok() { return clone_status(0, "success"); }

// The outcome is reported in base_resp alone; the HTTP status stays that of a normal answer even
// when the code means failure.
MockAnswer MockAnswer::clone_status(int status_code, const std::string& status_msg) {
    json body = {
        {"input_sensitive", false},
        {"input_sensitive_type", 0},
        {"demo_audio", ""},
        {"base_resp", {{"status_code", status_code}, {"status_msg", status_msg}}},
    };
    return json_body(dump(body));
}

// The name is lower-cased because parse_one stores header names that way. A missing header and an
// empty one both give an empty text; has_header tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::has_header(const std::string& name) const {
    return headers.count(lower(name)) > 0;
}

// ---------------------------------------------------------------- shared state

struct MockProvider::State {
    // Guards the answers, the records and the connection count. The port is read without it, since
    // it is written before the constructor returns and not changed afterwards.
    mutable std::mutex mu;
    std::vector<std::pair<std::string, MockAnswer>> for_path;  // in push order
    std::deque<MockAnswer> fifo;
    MockAnswer fallback = not_found();
    std::vector<RecordedRequest> recorded;
    std::size_t connections = 0;
    int port = 0;
    QThread* thread = nullptr;
    QObject* context = nullptr;    // lives on `thread`; calls into the thread are queued on it
    QTcpServer* server = nullptr;  // lives on `thread`

    // Looks first at the answers for a path, then at the general queue, then at the fallback. The
    // first two are used up by being taken; the fallback is copied and can be given again and
    // again.
    MockAnswer take(const std::string& path) {
        std::lock_guard lock(mu);
        for (auto it = for_path.begin(); it != for_path.end(); ++it) {
            // Tests whether the path starts with the prefix. Push order decides, not length: with
            // "/v1" pushed before "/v1/chat", a request for /v1/chat gets the "/v1" answer.
            if (path.rfind(it->first, 0) == 0) {
                MockAnswer a = std::move(it->second);
                for_path.erase(it);
                return a;
            }
        }
        if (!fifo.empty()) {
            MockAnswer a = std::move(fifo.front());
            fifo.pop_front();
            return a;
        }
        return fallback;
    }
};

namespace {

// One client connection on the server thread: reads requests, answers each in turn.
class Connection final : public QObject {
public:
    // The connection is a child of its socket, so deleting the socket after a disconnect deletes
    // both, and nobody else has to keep a pointer.
    Connection(QTcpSocket* socket, std::shared_ptr<MockProvider::State> state)
        : QObject(socket), socket_(socket), state_(std::move(state)) {
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
    }

private:
    void on_ready_read() {
        // A read may bring part of a request or several at once. The bytes are collected, and the
        // loop goes on until a request is incomplete or an answer is pending.
        buffer_ += socket_->readAll().toStdString();
        while (!busy_ && parse_one()) {
        }
    }

    // Parses one complete request from the buffer and answers it; false when incomplete.
    bool parse_one() {
        const auto head_end = buffer_.find("\r\n\r\n");
        // Nothing leaves the buffer until the request is complete, so returning false here or
        // further down just means parsing again from its start when more bytes arrive.
        if (head_end == std::string::npos) return false;
        RecordedRequest req;
        const std::string head = buffer_.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const auto sp1 = request_line.find(' ');
        const auto sp2 = request_line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) {
            socket_->abort();
            return false;
        }
        req.method = request_line.substr(0, sp1);
        // The path keeps its query string, which matters when a prefix is matched or a record is
        // compared.
        req.path = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            auto next = head.find("\r\n", pos);
            if (next == std::string::npos) next = head.size();
            const std::string line = head.substr(pos, next - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                req.headers[lower(trim_ascii(line.substr(0, colon)))] =
                    trim_ascii(line.substr(colon + 1));
            }
            pos = next + 2;
        }
        std::size_t consumed = head_end + 4;
        if (lower(req.header("transfer-encoding")).find("chunked") != std::string::npos) {
            std::string body;
            std::size_t p = consumed;
            for (;;) {
                // Reads chunks of a hex size line, the data and a line end. For
                // "5\r\nhello\r\n0\r\n\r\n", counted from 0, the first size line ends at 1 and p
                // moves to 1 + 2 + 5 + 2 = 10; the zero chunk then moves it to 15 and ends the
                // body.
                const auto le = buffer_.find("\r\n", p);
                if (le == std::string::npos) return false;
                const std::size_t size =
                    std::strtoul(buffer_.substr(p, le - p).c_str(), nullptr, 16);
                if (buffer_.size() < le + 2 + size + 2) return false;
                body += buffer_.substr(le + 2, size);
                p = le + 2 + size + 2;
                if (size == 0) break;
            }
            req.body = std::move(body);
            consumed = p;
        } else {
            // Without a Content-Length the header reads as empty and strtoul gives 0, so a plain
            // GET has an empty body and is complete after its head.
            const std::size_t length =
                std::strtoul(req.header("content-length").c_str(), nullptr, 10);
            if (buffer_.size() < consumed + length) return false;
            req.body = buffer_.substr(consumed, length);
            consumed += length;
        }
        // Removes just this request; the bytes of a following one stay for the next round of the
        // loop.
        buffer_.erase(0, consumed);

        // Copied because req is moved into the records before the answer is looked up.
        const std::string path = req.path;
        {
            // The request is recorded before its answer is chosen, so a test that has seen the
            // reply also finds the record. The block ends the lock early, as take() locks the same
            // non-recursive mutex.
            std::lock_guard lock(state_->mu);
            state_->recorded.push_back(std::move(req));
        }
        MockAnswer answer = state_->take(path);
        if (answer.wait_for_requests > 0) {
            // Keeps later requests on this connection in the buffer, so replies leave in the order
            // of the requests.
            busy_ = true;
            wait_for_requests(std::move(answer));
            return false;
        }
        if (answer.delay_seconds > 0) {
            busy_ = true;
            // Becomes null once the Connection is deleted. It is checked again after the answer,
            // before the object is used further.
            QPointer<Connection> self(this);
            QTimer::singleShot(static_cast<int>(answer.delay_seconds * 1000.0), this,
                               [self, answer = std::move(answer)] {
                                   if (!self) return;
                                   // Cleared before answering and not after, because a dripped
                                   // answer sets it again and must keep it set.
                                   self->busy_ = false;
                                   self->answer(answer);
                                   if (self) self->on_ready_read();
                               });
            return false;
        }
        answer_now(answer);
        // An answer that closed the connection also ends the parsing loop.
        return socket_->state() == QAbstractSocket::ConnectedState;
    }

    void answer(const MockAnswer& a) {
        if (socket_->state() != QAbstractSocket::ConnectedState) return;
        answer_now(a);
    }

    void wait_for_requests(MockAnswer a) {
        std::size_t seen = 0;
        {
            std::lock_guard lock(state_->mu);
            seen = state_->recorded.size();
        }
        QPointer<Connection> self(this);
        if (seen >= a.wait_for_requests) {
            a.wait_for_requests = 0;
            busy_ = false;
            answer(a);
            if (self) on_ready_read();
            return;
        }
        // Looks again every 5 ms by timer, not by blocking: the other connections share this
        // thread, and their requests are what it waits for.
        QTimer::singleShot(5, this, [self, a = std::move(a)]() mutable {
            if (self) self->wait_for_requests(std::move(a));
        });
    }

    void drip(std::string rest, double seconds) {
        if (rest.empty() || socket_->state() != QAbstractSocket::ConnectedState) {
            busy_ = false;
            return;
        }
        // Sends one byte per step and flushes it at once, so bytes do not gather into one write.
        // With 3 bytes at 0.5 seconds they leave after 0, 0.5 and 1 seconds, and the step at 1.5
        // finds nothing left.
        socket_->write(rest.data(), 1);
        socket_->flush();
        rest.erase(0, 1);
        QPointer<Connection> self(this);
        QTimer::singleShot(static_cast<int>(seconds * 1000.0), this,
                           [self, rest = std::move(rest), seconds]() mutable {
                               if (self) self->drip(std::move(rest), seconds);
                           });
    }

    void answer_now(const MockAnswer& a) {
        if (a.drop_connection) {
            // Closes without writing a byte, so the client sees a connection that ends with no
            // response.
            socket_->disconnectFromHost();
            return;
        }
        std::string out =
            "HTTP/1.1 " + std::to_string(a.status) + " " + reason_of(a.status) + "\r\n";
        out += "Content-Type: " + a.content_type + "\r\n";
        // The full size is announced even for a truncated answer. A 10-byte body is then cut to 5,
        // and the client can tell from the length that the rest is missing.
        out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
        for (const auto& [name, value] : a.extra_headers) out += name + ": " + value + "\r\n";
        out += a.truncate_body ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        if (a.truncate_body) {
            out += a.body.substr(0, a.body.size() / 2);
            socket_->write(out.data(), static_cast<qint64>(out.size()));
            socket_->flush();
            socket_->disconnectFromHost();
            return;
        }
        if (a.drip_seconds > 0) {
            // Later requests on this connection wait behind the drip, as on a real server.
            busy_ = true;
            socket_->write(out.data(), static_cast<qint64>(out.size()));
            drip(a.body, a.drip_seconds);
            return;
        }
        out += a.body;
        socket_->write(out.data(), static_cast<qint64>(out.size()));
    }

    QTcpSocket* socket_;
    std::shared_ptr<MockProvider::State> state_;
    std::string buffer_;
    // True while an answer is waiting, delayed or dripping. Incoming bytes are still buffered but
    // not parsed.
    bool busy_ = false;
};

}  // namespace

// ---------------------------------------------------------------- provider

MockProvider::MockProvider() : state_(std::make_shared<State>()) {
    state_->thread = new QThread();
    state_->thread->setObjectName("mock-provider");
    state_->context = new QObject();
    // The context object moves to the new thread, so functors invoked on it run in that thread's
    // event loop.
    state_->context->moveToThread(state_->thread);
    state_->thread->start();
    auto state = state_;
    // The server has to be created on the thread it will live in. The blocking call makes the
    // constructor wait, so the port is known by the time it returns; it would deadlock if called
    // from the server thread itself.
    QMetaObject::invokeMethod(
        state_->context,
        [state] {
            auto* server = new QTcpServer();
            QObject::connect(server, &QTcpServer::newConnection, server, [server, state] {
                // One signal can stand for several waiting connections, so the loop takes them
                // until none is left.
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    {
                        std::lock_guard lock(state->mu);
                        ++state->connections;
                    }
                    new Connection(socket, state);
                }
            });
            // Port 0 lets the system pick a free port, so providers running side by side do not
            // collide.
            server->listen(QHostAddress::LocalHost, 0);
            state->server = server;
            state->port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

MockProvider::~MockProvider() {
    auto state = state_;
    // The server is deleted on its own thread while the event loop still runs, so this has to come
    // before quit().
    QMetaObject::invokeMethod(
        state_->context,
        [state] {
            // Sockets, their connections and pending delays go with the server.
            delete state->server;
            state->server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    state_->thread->quit();
    state_->thread->wait();
    // Deleted after wait() has returned, when the thread it belonged to can no longer be using it.
    delete state_->context;
    state_->context = nullptr;
    delete state_->thread;
    state_->thread = nullptr;
}

std::string MockProvider::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

int MockProvider::port() const { return state_->port; }

void MockProvider::push(MockAnswer a) {
    std::lock_guard lock(state_->mu);
    state_->fifo.push_back(std::move(a));
}

void MockProvider::push_for(const std::string& path_prefix, MockAnswer a) {
    std::lock_guard lock(state_->mu);
    state_->for_path.emplace_back(path_prefix, std::move(a));
}

void MockProvider::set_default(MockAnswer a) {
    std::lock_guard lock(state_->mu);
    state_->fallback = std::move(a);
}

std::vector<RecordedRequest> MockProvider::requests() const {
    // Returns a copy made under the lock, so the test can go through it while further requests
    // arrive.
    std::lock_guard lock(state_->mu);
    return state_->recorded;
}

std::size_t MockProvider::request_count() const {
    std::lock_guard lock(state_->mu);
    return state_->recorded.size();
}

std::size_t MockProvider::connection_count() const {
    std::lock_guard lock(state_->mu);
    return state_->connections;
}

// Drops the queued answers and the records and restores the 404. The connection count goes on,
// open connections stay open, and an answer waiting for a number of requests counts from zero
// again.
void MockProvider::clear() {
    std::lock_guard lock(state_->mu);
    state_->for_path.clear();
    state_->fifo.clear();
    state_->recorded.clear();
    state_->fallback = not_found();
}

// Runs a nested event loop while waiting, so Qt work on the calling thread, such as a client's
// replies, goes on. The condition is tested on entry and then about every 2 ms. It is called again
// after it first turns true, so it must be repeatable and free of side effects.
bool wait_until(const std::function<bool()>& pred, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        const qint64 left = timeout_ms - clock.elapsed();
        // One last test at the deadline, so a condition that came true just in time still counts.
        if (left <= 0) return pred();
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (pred() || clock.elapsed() >= timeout_ms) loop.quit();
        });
        poll.start();
        loop.exec();
    }
    return true;
}

}  // namespace ql::test
