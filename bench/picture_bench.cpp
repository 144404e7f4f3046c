// A 12-megapixel photo from the user: the preview (budget 150 ms) and the stored picture with
// its thumbnail (budget 300 ms, of which this is the decoding and encoding), as a JPEG a phone
// writes (4000 x 3000, with detail, so the encoder has work to do).
//
//   picture_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <random>

#include "media/picture_codec.h"

namespace {

QByteArray photo_12mp() {
    static const QByteArray bytes = [] {
        QImage img(4000, 3000, QImage::Format_RGB32);
        std::mt19937 rng(1);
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
        QImageWriter w(&b, "jpeg");
        w.setQuality(90);
        w.write(img);
        return out;
    }();
    return bytes;
}

void BM_Preview12MP(benchmark::State& state) {
    const QByteArray bytes = photo_12mp();
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(ql::preview_picture(bytes, 1024, &error));
    }
    state.counters["budget_ms"] = 150;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_Preview12MP)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Prepare12MP(benchmark::State& state) {
    const QByteArray bytes = photo_12mp();
    for (auto _ : state) benchmark::DoNotOptimize(ql::prepare_picture(bytes));
    state.counters["budget_ms"] = 300;
}
BENCHMARK(BM_Prepare12MP)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
