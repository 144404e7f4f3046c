// Writes the seeds of fuzz_message_file into the folder it is given: message files as the store
// writes them (new messages, a reply of several, a recall, a replaced row), and tables in the
// writer's form with the rows a hand-edited or damaged file can hold (ids as text or fractions,
// rows that are no objects, times as text, numbers the scan leaves alone, deep nesting).
// Usage: fuzz_seed_message_file OUT_DIR

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using ql::json;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

json user_message(std::int64_t id, const std::string& content, double t) {
    return {
        {"id", id},       {"sender_type", "user"}, {"sender_id", 0},           {"content", content},
        {"timestamp", t}, {"is_delayed", false},   {"scheduled_time", nullptr}};
}

json operator_message(std::int64_t id, std::int64_t sender, const std::string& content, double t,
                      bool emoji = false) {
    return {{"id", id},
            {"sender_type", "operator"},
            {"sender_id", sender},
            {"content", content},
            {"timestamp", t},
            {"is_delayed", id % 2 == 0},
            {"scheduled_time", nullptr},
            {"is_emoji", emoji}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);

    // Through the store itself: what the app leaves on disk after a few exchanges.
    ql::fuzz::World& w = ql::fuzz::world();
    const double t0 = 1773547200.25;
    w.db.save_message("private_1", user_message(1, "早上好，薇琳", t0));
    json reply = operator_message(2, 1, "早呀！今天也要元气满满哦～", t0 + 3.5);
    reply["emotion"] = "高兴";
    reply["voice"] = "早上好";
    w.db.save_messages("private_1",
                       {reply, operator_message(3, 1, "[emoji:开心]", t0 + 4.5, true)});
    w.db.save_message("private_1",
                      user_message(4, "引号\"、反斜杠\\、换行\n、制表\t、\x01 与 😀", t0 + 60));
    json recalled = user_message(5, "这句撤回", t0 + 61);
    w.db.save_message("private_1", recalled);
    recalled["revoked"] = true;
    w.db.save_message("private_1", recalled);

    std::vector<json> group;
    for (std::int64_t i = 1; i <= 40; ++i) {
        const double t = t0 + static_cast<double>(i) * 17.125;
        group.push_back(
            i % 3 == 0
                ? user_message(i, "第 " + std::to_string(i) + " 句", t)
                : operator_message(
                      i, 1 + i % 4,
                      "收到，博士。" + std::string(static_cast<std::size_t>(i % 5), '!'), t));
    }
    w.db.save_messages("chat_1", group);
    w.db.save_message("private_2", user_message(9, "", t0));

    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(w.root)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !name.starts_with(ql::MESSAGES_PREFIX)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        write(out / ("store_" + name), std::string(std::istreambuf_iterator<char>(in), {}));
        ++n;
    }
    if (n == 0) {
        std::fprintf(stderr, "the store wrote no message file under %s\n", w.root.c_str());
        return 1;
    }

    // Through the table writer: rows the store never writes but a file can hold.
    json odd = json::object();
    odd["1"] = {{"id", "1"}, {"content", "id 是文字"}, {"timestamp", "1773547200"}};
    odd["2"] = {{"id", 2.5}, {"timestamp", -0.0}, {"revoked", "true"}};
    odd["3"] = "不是对象";
    odd["4"] = json::array({1, 2.5e-300, -7, nullptr, true, false});
    odd["5"] = {{"id", 1234567890123456789ll}, {"timestamp", 1e300}};
    odd["6"] = {
        {"timestamp", 1773547200}, {"revoked", false}, {"extra", {{"a", {{"b", json::array()}}}}}};
    odd["x"] = {{"content", "\xe2\x80\xa8\xe2\x80\xae倒序\x7f"}};
    odd[""] = json::object();
    write(out / "writer_odd_rows.json", ql::js::dump_table(odd));
    write(out / "writer_empty.json", ql::js::dump_table(json::object()));
    json deep = json::array();
    for (int i = 0; i < 40; ++i) deep = json::array({deep});
    write(out / "writer_deep.json", ql::js::dump_table(json{{"1", {{"id", 1}, {"deep", deep}}}}));
    std::error_code ec;
    fs::remove_all(w.root, ec);
    std::printf("%d message files written to %s\n", n + 3, out.c_str());
    return 0;
}
