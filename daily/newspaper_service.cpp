/*
 * Has the newspaper model write an issue and keeps the results in one table, newest first.
 * generate_newspaper builds the prompt and sends it, on_reply checks the answer and stores the
 * issue, and end closes the run. generating_ is set just before the prompt is prepared and cleared
 * only in end, so every way through on_reply has to finish there. The reporter and editor are
 * drawn before the request and travel with it, to be stored beside the text.
 */
#include "daily/newspaper_service.h"

#include <algorithm>

#include "ai/ai_service.h"
#include "core/calendar.h"
#include "core/text.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "NewspaperService";
constexpr std::string_view kTemplate = "assets/data/prompts/newspaper.txt";

// The names of one key as texts; a missing key or one that is no array gives the fallback.
json name_list(const json& names, std::string_view key, std::string_view fallback) {
    const json* list = js::find(names, key);
    if (!list || !list->is_array()) return json::array({fallback});
    json out = json::array();
    for (const auto& n : *list) {
        // Items that are no text are dropped. An array without a single text gives an empty list,
        // not the fallback, and random_choice then returns "".
        if (n.is_string()) out.push_back(n);
    }
    return out;
}

}  // namespace

NewspaperService::NewspaperService(Runtime& runtime, Database& database, AIService& ai)
    : runtime_(runtime), db_(database), ai_(ai) {}

void NewspaperService::start() {
    // Written only when the table is absent, so stored issues survive a restart.
    if (!db_.table_exists(NEWSPAPERS_FILE)) {
        db_.save_table(NEWSPAPERS_FILE, json{{"newspapers", json::array()}});
    }
}

std::vector<NewspaperIssue> NewspaperService::get_all_newspapers() {
    std::vector<NewspaperIssue> list;
    db_.read_table(NEWSPAPERS_FILE, [&](const json& table) {
        for (const auto& paper : js::get_array(table, "newspapers")) {
            // A record that cannot be read is left out of the result but stays in the file.
            if (auto issue = NewspaperIssue::from_json(paper)) list.push_back(std::move(*issue));
        }
    });
    // Dates are compared as text, which matches the calendar when the year comes first and the
    // widths are fixed. on_reply puts new issues in front, so a stable sort leaves two issues of
    // one day newest first.
    std::stable_sort(
        list.begin(), list.end(),
        [](const NewspaperIssue& a, const NewspaperIssue& b) { return a.date > b.date; });
    return list;
}

std::string NewspaperService::get_today_str() const {
    // One reading of the clock serves both arguments, so the offset belongs to the same moment as
    // the time, even around a clock change.
    const double now = runtime_.now();
    return calendar::local_date_text(now, runtime_.local_offset(now));
}

json NewspaperService::load_names() const {
    // If the asset is missing or is no JSON object, this stays empty and both lists below become
    // their fallbacks.
    json names = json::object();
    if (auto text = db_.assets().read(NAMES_ASSET)) {
        if (auto parsed = js::parse_object(*text)) names = std::move(*parsed);
    }
    return json{{"reporters", name_list(names, "reporters", FALLBACK_REPORTER)},
                {"editors", name_list(names, "editors", FALLBACK_EDITOR)}};
}

std::string NewspaperService::random_choice(const json& arr) {
    // An empty array has to leave here, as the range below would otherwise run from 0 to -1.
    if (!arr.is_array() || arr.empty()) return "";
    const auto n = static_cast<std::int64_t>(arr.size());
    const json& pick = arr[static_cast<std::size_t>(runtime_.random().uniform_int(0, n - 1))];
    return pick.is_string() ? pick.get<std::string>() : std::string();
}

std::string NewspaperService::build_prompt(const std::string& date, const std::string& city,
                                           const std::string& reporter, const std::string& editor) {
    std::string prompt = db_.assets().read(kTemplate).value_or("");
    prompt = text::replace_all(std::move(prompt), "{date}", date);
    prompt = text::replace_all(std::move(prompt), "{city}",
                               city.empty() ? std::string(NEWSPAPER_DEFAULT_CITY) : city);
    // The names are demanded in the text itself; clean_content later removes those lines, since
    // the issue keeps both names in fields of their own.
    return prompt + "\n请在报纸内容中注明记者：" + reporter + "，主编：" + editor + "。";
}

std::string NewspaperService::clean_content(const std::string& content) {
    std::vector<std::string> kept;
    for (std::string& line : text::split(content, "\n")) {
        // Only the test uses the trimmed copy, so a kept line keeps its indentation. An indented
        // "记者：A", then "News", then "主编：B" leaves "News"; a name in the middle of a line is not
        // touched.
        const std::string trimmed = text::trim(line);
        if (trimmed.starts_with("记者：") || trimmed.starts_with("主编：")) continue;
        kept.push_back(std::move(line));
    }
    return text::trim(text::join(kept, "\n"));
}

void NewspaperService::generate_newspaper(const std::string& city, std::function<void(bool)> done) {
    if (generating_) {
        runtime_.log().info(kTag, "[NewspaperService] 已有报纸生成任务进行中");
        // A refused call does not go through end: the running generation keeps its flag, and
        // generation_ended is not emitted for the refusal.
        if (done) runtime_.defer([done = std::move(done)] { done(false); });
        return;
    }
    if (!ai_.has_api_key(CONFIG_NEWSPAPER)) {
        // Nothing to wait for: no request can be sent without the newspaper model's key.
        runtime_.log().error(kTag, "报纸生成失败：未填写日报模型的 API 密钥");
        if (done) runtime_.defer([done = std::move(done)] { done(false); });
        return;
    }
    generating_ = true;
    const std::string today = get_today_str();
    const json names = load_names();
    const std::string reporter = random_choice(names["reporters"]);
    const std::string editor = random_choice(names["editors"]);
    const std::string prompt = build_prompt(today, city, reporter, editor);
    // Date and names are captured by value, so a reply that arrives after midnight is still stored
    // under the date its prompt asked for.
    ai_.request_ai_text(prompt, CONFIG_NEWSPAPER,
                        [this, today, reporter, editor, done = std::move(done)](std::string reply) {
                            on_reply(reply, today, reporter, editor, done);
                        });
}

void NewspaperService::on_reply(const std::string& reply, const std::string& today,
                                const std::string& reporter, const std::string& editor,
                                const std::function<void(bool)>& done) {
    if (reply.empty()) {
        runtime_.log().error(kTag, "报纸生成失败：AI返回空");
        end(false, done);
        return;
    }
    // Models wrap JSON in a code fence as often as not; the paper inside is still good.
    const auto parsed = js::parse(reply_text::clean_json_reply(reply));
    if (!parsed) {
        runtime_.log().error(kTag, runtime_.log().with_quote("报纸生成失败：JSON解析错误",
                                                             text::sanitize_utf8(reply)));
        end(false, done);
        return;
    }
    // Both keys must be present, but only the content has to be text; the weather may have any
    // JSON type.
    const json* content = js::find(*parsed, "newspaper_content");
    const json* weather = js::find(*parsed, "weather");
    if (!content || !weather || !content->is_string()) {
        runtime_.log().error(kTag, runtime_.log().with_quote("报纸生成失败：缺少必要字段",
                                                             js::dump_compact(*parsed)));
        end(false, done);
        return;
    }
    // The id is the clock's value at storing. Weather that is not text is kept as its compact
    // JSON, so the field is always a string: an object {"t":5} becomes the text {"t":5}.
    json paper = {{"id", runtime_.now()},
                  {"date", today},
                  {"content", clean_content(content->get<std::string>())},
                  {"weather", weather->is_string() ? *weather : json(js::dump_compact(*weather))},
                  {"reporter", reporter},
                  {"editor", editor},
                  {"read", false}};
    // The only writer of the file is this one generation at a time; read it now all the same.
    json list = json::array({paper});
    for (const auto& old : js::get_array(db_.load_table(NEWSPAPERS_FILE), "newspapers")) {
        // The new issue already counts, so at most 19 old ones follow; with 20 stored, the last
        // and oldest drops out.
        if (list.size() >= MAX_HISTORY) break;
        list.push_back(old);
    }
    if (!db_.save_table(NEWSPAPERS_FILE, json{{"newspapers", list}})) {
        runtime_.log().error(kTag, "报纸生成失败：无法保存 newspapers.json");
        end(false, done);
        return;
    }
    runtime_.log().info(kTag, "[NewspaperService] 报纸生成完成：" + today);
    // Announced only after the save, so a listener that reads the table again finds the new issue
    // in it.
    newspaper_generated.emit(paper);
    newspaper_list_updated.emit();
    end(true, done);
}

void NewspaperService::end(bool ok, const std::function<void(bool)>& done) {
    // Cleared before the signal and the callback, so either of them may start the next generation
    // at once.
    generating_ = false;
    generation_ended.emit(ok);
    if (done) done(ok);
}

}  // namespace ql
