/*
 * Runs the application inside a test. The constructor writes the settings file and routes HTTP to
 * a scripted responder, the seeding helpers put JSON files under the temporary data directory, and
 * start() then builds the context and the window on top of them. From there pump() and advance()
 * alternate between Qt's event queue and the virtual clock, so work that one side hands to the
 * other gets done. Capturing an image needs the window, so it only works after start().
 */
#include "tests/support/ui_harness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPixmap>
#include <filesystem>

#include "core/assets.h"
#include "ui/theme.h"

namespace ql::test {

UiHarness::UiHarness(const json& settings, double start, int local_offset)
    : rt(start, local_offset), audio(rt) {
    json s = json{{"api_key", "sk-ui-test"},
                  {"model_provider", "自填"},
                  {"custom_api_base", "https://model.test/v1"}};
    // Applied after the defaults, so a caller's key replaces the default of the same name.
    for (const auto& [k, v] : settings.items()) s[k] = v;
    data.write("data/settings.json", s.dump());
    // The handler captures `this`: the harness must stay where it was built for as long as the
    // runtime can call it.
    rt.net().set_handler(
        [this](const HttpRequest& req) -> std::optional<HttpResponse> {
            std::string prompt;
            if (auto body = js::parse_object(req.body)) {
                const json msgs = js::get_array(*body, "messages");
                if (!msgs.empty()) prompt = js::get_string(msgs.back(), "content");
            }
            // Recorded for each request, with "" when the body is no JSON object or has no
            // messages, so prompts line up with requests one to one.
            prompts.push_back(prompt);
            std::string text;
            if (!model_replies.empty()) {
                text = model_replies.front();
                model_replies.erase(model_replies.begin());
            }
            // An exhausted script ends here as well as a scripted "".
            if (text.empty()) return HttpResponse{HttpOutcome::Completed, 0, 500, "{}"};
            json out{{"choices", json::array({json{{"message", json{{"content", text}}}}})}};
            return HttpResponse{HttpOutcome::Completed, 0, 200, out.dump()};
        },
        0.5);
}

// The window holds a reference to the context, so it goes first; widgets queued with deleteLater()
// are then destroyed while the context still exists.
UiHarness::~UiHarness() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ctx.reset();
}

void UiHarness::start() {
    // A feed in use unless the test seeds its own: a new user's first posts would be asked of
    // the model at start-up and take the replies the test scripts for its screen.
    if (!std::filesystem::exists(data.path() / "data/dynamics.json")) {
        seed_table("dynamics.json", json{{"1",
                                          {{"id", 1},
                                           {"operator_id", 0},
                                           {"content", "登上青鸾号的第一天。"},
                                           {"timestamp", rt.now() - 3 * 86400.0},
                                           {"likes", json::array()}}}});
    }
    ctx = std::make_unique<AppContext>(rt, AppPaths{data.path(), source_dir()}, audio);
    ctx->start();
    rt.flush();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        apply_theme(*app, ctx->assets());
    }
    window = std::make_unique<AppWindow>(*ctx);
    window->resize(430, 900);
    window->show();
    pump();
}

void UiHarness::pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents() alone can leave objects passed to deleteLater() pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rt.flush();
    }
}

// The last step is cut to fit: 0.6 seconds in steps of 0.25 moves the clock by 0.25, 0.25 and 0.1.
// `step` must be positive or the loop does not end.
void UiHarness::advance(double seconds, double step) {
    for (double done = 0; done < seconds; done += step) {
        rt.advance(std::min(step, seconds - done));
        pump(1);
    }
    pump();
}

void UiHarness::seed_table(const std::string& name, const json& table) {
    data.write("data/" + name, js::dump_table(table));
}

json UiHarness::operator_message(std::int64_t sender, const std::string& content) const {
    return json{{"sender_type", "operator"}, {"sender_id", sender},       {"content", content},
                {"is_delayed", false},       {"scheduled_time", nullptr}, {"is_emoji", false}};
}

json UiHarness::user_message(const std::string& content) const {
    return json{{"sender_type", "user"},
                {"sender_id", 0},
                {"content", content},
                {"is_delayed", false},
                {"scheduled_time", nullptr}};
}

void UiHarness::seed_messages(const std::string& chat_id, const std::vector<json>& messages,
                              double spacing) {
    json table = json::object();
    const double end = rt.now();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        json m = messages[i];
        const auto id = static_cast<std::int64_t>(i + 1);
        m["id"] = id;
        if (!m.contains("timestamp")) {
            // With three messages and a spacing of 60 the times are end-120, end-60 and end. A
            // message that brings its own timestamp keeps it, while an id it brings is
            // overwritten.
            m["timestamp"] = end - spacing * static_cast<double>(messages.size() - 1 - i);
        }
        table[std::to_string(id)] = m;
    }
    seed_table("messages_chat_" + chat_id + ".json", table);
}

QImage UiHarness::grab() {
    pump();
    return window->grab().toImage();
}

bool UiHarness::save_png(const std::string& path) {
    return grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace ql::test
