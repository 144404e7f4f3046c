// Pictures from the user, in one run:
//  - a 12-megapixel photo: the preview (budget 150 ms) and the stored copy with its thumbnail
//    (the decoding and encoding of the 300 ms budget), and the same at 2 and 24 megapixels so
//    the growth with the picture's size shows;
//  - sending it in the real app (QtRuntime and its worker, every service, the chat screen):
//    from the offer to the painted preview, and from 发送 to the painted bubble with its
//    thumbnail (budget 300 ms), the file written and flushed on the way;
//  - scrolling a chat of 100 and of 500 pictures from the newest to the oldest: the first pass
//    with every thumbnail decoded on the worker (cold), then again with them cached (warm):
//    the worst and the median frame against 16 ms, and resident memory; beside it the same
//    chat with words in place of the pictures, in the same run, for what the pictures add.
// The app runs on the offscreen platform.
//
//   picture_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "app/app_context.h"
#include "app/qt_audio_output.h"
#include "app/qt_runtime.h"
#include "bench/frame_figures.h"
#include "bench/process_memory.h"
#include "core/json.h"
#include "media/media_store.h"
#include "media/picture_codec.h"
#include "ui/app_window.h"
#include "ui/chat/chat_detail.h"
#include "ui/chat/chat_pictures.h"
#include "ui/chat/message_rows.h"
#include "ui/chat/picture_message.h"
#include "ui/shell/scene_manager.h"
#include "ui/theme.h"
#include "ui/widgets/picture_input.h"

namespace fs = std::filesystem;
using ql::json;

namespace {

using ql::bench::resident_mb;

// A phone photo of that many megapixels (4:3), with detail, so the encoder has work to do.
QByteArray photo(int megapixels) {
    const int h = static_cast<int>(std::sqrt(megapixels * 1e6 * 3 / 4));
    const int w = h * 4 / 3;
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(static_cast<unsigned>(megapixels));
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = static_cast<int>(rng() % 24);
            line[x] = qRgb((x / 16 + n) % 256, (y / 12 + n) % 256, ((x + y) / 24 + n) % 256);
        }
    }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter wr(&b, "jpeg");
    wr.setQuality(90);
    wr.write(img);
    return out;
}

const QByteArray& photo_12mp() {
    static const QByteArray bytes = photo(12);
    return bytes;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the event loop until pred holds (false after timeout_ms).
bool loop_until(const std::function<bool()>& pred, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

void BM_Preview(benchmark::State& state) {
    const QByteArray bytes = state.range(0) == 12 ? photo_12mp() : photo(state.range(0));
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(ql::preview_picture(bytes, 1024, &error));
    }
    state.counters["budget_ms"] = 150;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_Preview)
    ->ArgName("MP")
    ->Arg(2)
    ->Arg(12)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Prepare(benchmark::State& state) {
    const QByteArray bytes = state.range(0) == 12 ? photo_12mp() : photo(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ql::prepare_picture(bytes));
    state.counters["budget_ms"] = 300;
}
BENCHMARK(BM_Prepare)
    ->ArgName("MP")
    ->Arg(2)
    ->Arg(12)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---------------------------------------------------------------- the real app

struct RealApp {
    fs::path dir;
    std::unique_ptr<ql::QtRuntime> runtime;
    std::unique_ptr<ql::QtAudioOutput> audio;
    std::unique_ptr<ql::AppContext> ctx;
    std::unique_ptr<ql::AppWindow> window;

    explicit RealApp(const std::function<void(const fs::path& data)>& seed) {
        char tmpl[] = "/tmp/picture-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "data");
        std::ofstream(dir / "data/chats.json") << json{
            {"private_3",
             {{"id", "private_3"},
              {"type", "private"},
              {"name", ""},
              {"member_ids", json::array({3})},
              {"mode", "online"},
              {"unread", 0}}}}.dump();
        seed(dir / "data");
        runtime = std::make_unique<ql::QtRuntime>();
        audio = std::make_unique<ql::QtAudioOutput>(runtime->log());
        const auto exe = fs::path(QCoreApplication::applicationDirPath().toStdString());
        ctx = std::make_unique<ql::AppContext>(*runtime, ql::AppPaths{dir, ql::Assets::locate(exe)},
                                               *audio);
        ctx->start();
        ql::apply_theme(*qApp, ctx->assets());
        window = std::make_unique<ql::AppWindow>(*ctx);
        window->resize(430, 900);
        window->show();
        loop_until([] { return false; }, 200);  // the start-up frame and its deferred work
    }
    ~RealApp() {
        window.reset();
        ctx.reset();
        audio.reset();
        runtime.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    ql::ChatDetail* open_chat() {
        window->scenes().push_scene("ChatDetail", json{{"chat_id", "private_3"}});
        loop_until([] { return false; }, 100);
        return qobject_cast<ql::ChatDetail*>(window->scenes().current_page());
    }
};

ql::MessageRow* newest_picture_row(ql::ChatDetail* d) {
    for (auto it = d->rows().rbegin(); it != d->rows().rend(); ++it) {
        auto* row = qobject_cast<ql::MessageRow*>(*it);
        if (row && !row->picture_rect().isEmpty()) return row;
    }
    return nullptr;
}

// 发送 to the bubble with its thumbnail painted, through the app's own path: the preview of the
// offered bytes on the worker, then the re-encoding, the durable write, the stored message, the
// row and the thumbnail decoded on the worker.
void BM_SendPicture12MP(benchmark::State& state) {
    RealApp app([](const fs::path&) {});
    ql::ChatDetail* d = app.open_chat();
    if (!d) {
        state.SkipWithError("no chat screen");
        return;
    }
    std::vector<double> previews, shown;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        d->pictures()->flow()->offer_bytes(photo_12mp());
        if (!loop_until([&] { return d->pictures()->flow()->preview() != nullptr; }, 5000)) {
            state.SkipWithError("no preview");
            return;
        }
        benchmark::DoNotOptimize(d->grab());
        previews.push_back(ms_since(t0));
        const std::int64_t before =
            newest_picture_row(d) ? newest_picture_row(d)->message_id() : -1;
        const auto t1 = std::chrono::steady_clock::now();
        d->pictures()->flow()->preview()->send_button()->click();
        const bool ok = loop_until(
            [&] {
                ql::MessageRow* r = newest_picture_row(d);
                return r && r->message_id() != before && r->has_picture_image();
            },
            5000);
        if (!ok) {
            state.SkipWithError("the bubble never showed its thumbnail");
            return;
        }
        benchmark::DoNotOptimize(d->grab());  // the frame the user sees
        const double ms = ms_since(t1);
        shown.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(previews.begin(), previews.end());
    std::sort(shown.begin(), shown.end());
    state.counters["preview_ms_median"] = previews[previews.size() / 2];
    state.counters["shown_ms_median"] = shown[shown.size() / 2];
    state.counters["shown_ms_worst"] = shown.back();
    state.counters["budget_ms"] = 300;
    state.SetLabel(shown.back() <= 300 && previews.back() <= 150 ? "within budget" : "OVER BUDGET");
}
BENCHMARK(BM_SendPicture12MP)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A chat of `count` pictures (every one its own thumbnail file, so each is decoded), with a line
// of text between them.
void seed_pictures(const fs::path& data, int count, bool pictures = true) {
    std::vector<ql::PreparedPicture> made;
    for (int i = 0; i < 6; ++i) {
        QImage img(i % 2 ? 900 : 1600, i % 2 ? 1600 : 1200, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 50, 120, 200));
        QPainter p(&img);
        p.setBrush(QColor::fromHsv(i * 50 + 120, 160, 120));
        p.drawEllipse(img.rect().adjusted(100, 200, -100, -200));
        p.end();
        QByteArray jpeg;
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImageWriter(&b, "jpeg").write(img);
        made.push_back(ql::prepare_picture(jpeg));
    }
    json messages = json::object();
    const double now = static_cast<double>(std::time(nullptr));
    int id = 0;
    for (int i = 0; i < count; ++i) {
        const auto& p = made[static_cast<std::size_t>(i) % made.size()];
        const std::string stem = "1773540000000_" + std::to_string(i);
        const std::string pic = "media/private_3/" + stem + ".jpg";
        const std::string thumb = "media/private_3/" + stem + "_thumb.jpg";
        fs::create_directories(data / "media/private_3");
        std::ofstream(data / pic, std::ios::binary).write(p.image.constData(), p.image.size());
        std::ofstream(data / thumb, std::ios::binary)
            .write(p.thumbnail.constData(), p.thumbnail.size());
        ++id;
        json line = {{"id", id},
                     {"sender_type", "user"},
                     {"sender_id", 0},
                     {"content", i % 3 ? "" : "今天的云"},
                     {"picture", pic},
                     {"thumb", thumb},
                     {"picture_size", {p.size.width(), p.size.height()}},
                     {"timestamp", now - (count - i) * 120.0}};
        if (!pictures) {  // the same chat in words: what the pictures add to a frame
            line.erase("picture");
            line.erase("thumb");
            line["content"] = "今天的云，甲板上的风把它们都吹散了。";
        }
        messages[std::to_string(id)] = line;
        ++id;
        messages[std::to_string(id)] = {{"id", id},
                                        {"sender_type", "operator"},
                                        {"sender_id", 3},
                                        {"content", "真好看，下次带我去。"},
                                        {"timestamp", now - (count - i) * 120.0 + 60}};
    }
    std::ofstream(data / "messages_chat_private_3.json") << ql::js::dump_table(messages);
}

// Scrolls from the newest line to the oldest, 120 px a frame (a wheel notch), each frame timed
// from the scroll to the painted view.
std::vector<double> scroll_through(ql::ChatDetail* d, bool& reached) {
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    QWidget* view = d->scroll_area()->viewport();
    std::vector<double> times;
    int still = 0;
    while (still < 30) {
        const int before = bar->value();
        const std::size_t first = d->first_shown();
        const auto t0 = std::chrono::steady_clock::now();
        bar->setValue(bar->value() - 120);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view->grab());
        times.push_back(ms_since(t0));
        still = bar->value() == 0 && bar->value() == before && d->first_shown() == first ? still + 1
                                                                                         : 0;
    }
    reached = d->first_shown() == 0;
    return times;
}

void BM_ScrollPictures(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool warm = state.range(1) != 0;
    const bool pictures = state.range(2) != 0;
    RealApp app([=](const fs::path& data) { seed_pictures(data, count, pictures); });
    ql::bench::FrameFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        if (!warm) ql::forget_thumbnails();
        ql::ChatDetail* d = app.open_chat();
        if (!d) {
            state.SkipWithError("no chat screen");
            return;
        }
        loop_until([] { return false; }, 200);
        if (warm) {  // once through, so every thumbnail is cached
            bool reached = false;
            scroll_through(d, reached);
            d->scroll_area()->verticalScrollBar()->setValue(
                d->scroll_area()->verticalScrollBar()->maximum());
            app.window->scenes().pop_scene();
            loop_until([] { return false; }, 100);
            d = app.open_chat();
            loop_until([] { return false; }, 200);
        }
        const double open_mb = resident_mb();
        state.ResumeTiming();
        bool reached = false;
        std::vector<double> times = scroll_through(d, reached);
        state.PauseTiming();
        if (!reached) state.SkipWithError("the oldest picture was not reached");
        figures.take(times, open_mb, resident_mb());
        app.window->scenes().pop_scene();
        loop_until([] { return false; }, 100);
        state.ResumeTiming();
    }
    figures.report(state);
    state.SetLabel(std::string(pictures ? "" : "text only, ") + (warm ? "warm, " : "cold, ") +
                   (figures.worst <= 16.0 ? "within budget" : "OVER BUDGET"));
}
BENCHMARK(BM_ScrollPictures)
    ->ArgNames({"lines", "warm", "pictures"})
    ->Args({100, 0, 1})
    ->Args({500, 0, 1})
    ->Args({500, 1, 1})
    ->Args({500, 0, 0})
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", ql::bench::worst_of)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
