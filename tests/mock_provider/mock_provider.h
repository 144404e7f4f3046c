#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that answers like the model and speech providers. It
// serves on a thread of its own (with its own event loop), so a test's client event loop runs
// with its real timing while the server waits, delays or drops connections.
//
// Answers are chosen per request: first a queued answer for a matching path prefix (push_for),
// then the general queue (push), then the default (set_default; a 404 until set). Every complete
// request is recorded before it is answered.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ql::test {

struct MockAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    double delay_seconds = 0;
    bool drop_connection = false;
    // Send the status line, the headers and half the body, then close.
    bool truncate_body = false;
    // Send the status line and the headers, then the body one byte every drip_seconds.
    double drip_seconds = 0;
    // Hold the answer until this many requests have arrived in all (on any connection).
    std::size_t wait_for_requests = 0;
    std::vector<std::pair<std::string, std::string>> extra_headers;

    static MockAnswer chat_text(const std::string& text);  // chat-completions shape
    static MockAnswer dashscope_text(const std::string& text);
    static MockAnswer gemini_text(const std::string& text);
    static MockAnswer empty_choices();
    static MockAnswer error(int status, const std::string& body);
    static MockAnswer raw(const std::string& body);  // not JSON
    static MockAnswer json_body(const std::string& body);
    static MockAnswer delayed(MockAnswer a, double seconds);
    static MockAnswer dropped();  // close the connection without answering
    static MockAnswer truncated(MockAnswer a);
    static MockAnswer dripped(MockAnswer a, double seconds_per_byte);
    // Answers none of them before `count` requests are there: shows how many are on the wire.
    static MockAnswer after_requests(MockAnswer a, std::size_t count);
    static MockAnswer tts_audio(const std::string& mp3_bytes);  // MiniMax t2a shape, audio as hex
    static MockAnswer upload_ok(const std::string& file_id_digits);
    static MockAnswer clone_ok();
    static MockAnswer clone_status(int status_code, const std::string& status_msg);
};

struct RecordedRequest {
    std::string method;
    std::string path;                            // with the query
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    // The header's value, or "" when absent (name in any case).
    [[nodiscard]] std::string header(const std::string& name) const;
    [[nodiscard]] bool has_header(const std::string& name) const;
};

class MockProvider {
public:
    MockProvider();  // listening on 127.0.0.1 when the constructor returns
    ~MockProvider();
    MockProvider(const MockProvider&) = delete;
    MockProvider& operator=(const MockProvider&) = delete;

    [[nodiscard]] std::string base_url() const;  // "http://127.0.0.1:PORT"
    [[nodiscard]] int port() const;
    void push(MockAnswer a);                                      // FIFO answers for any path
    void push_for(const std::string& path_prefix, MockAnswer a);  // matching paths, used first
    void set_default(MockAnswer a);                               // when no queued answer matches
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t request_count() const;
    // Connections accepted so far (a client retrying on a new connection shows here).
    [[nodiscard]] std::size_t connection_count() const;
    // Forgets queued answers and recorded requests; the default answer becomes the 404 again.
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Spins the calling thread's Qt event loop until pred() or timeout; true when pred() held.
bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000);

}  // namespace ql::test
