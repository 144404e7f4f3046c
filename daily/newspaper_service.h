#pragma once

// The ship's newspaper, written on demand by the newspaper model with web search on: a dated
// issue with the weather of a city, a reporter and an editor drawn from assets/data/names.json.
// newspapers.json keeps the newest MAX_HISTORY issues, newest first. One generation at a time.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/records.h"

namespace ql {

class AIService;

inline constexpr std::string_view NEWSPAPERS_FILE = "newspapers.json";
inline constexpr std::string_view NAMES_ASSET = "assets/data/names.json";
inline constexpr std::string_view NEWSPAPER_DEFAULT_CITY = "青鸾号本舰";
inline constexpr std::string_view FALLBACK_REPORTER = "麦穗";
inline constexpr std::string_view FALLBACK_EDITOR = "莫洛";

class NewspaperService final {
public:
    static constexpr std::size_t MAX_HISTORY = 20;

    NewspaperService(Runtime& runtime, Database& database, AIService& ai);

    // Writes an empty newspapers.json when there is none.
    void start();

    // Every stored issue, latest date first (issues of one date keep their stored order).
    [[nodiscard]] std::vector<NewspaperIssue> get_all_newspapers();
    [[nodiscard]] bool is_generating_newspaper() const { return generating_; }
    // done(true) once a new issue is stored; done(false) on any failure, and at once (in a later
    // frame) when a generation is already running.
    void generate_newspaper(const std::string& city, std::function<void(bool)> done = {});

    [[nodiscard]] std::string build_prompt(const std::string& date, const std::string& city,
                                           const std::string& reporter, const std::string& editor);
    // {"reporters": [...], "editors": [...]}, each falling back to its single default name.
    [[nodiscard]] json load_names() const;
    // A uniformly chosen text of the array, "" for an empty one.
    [[nodiscard]] std::string random_choice(const json& arr);
    [[nodiscard]] std::string get_today_str() const;

    // The content without its reporter and editor lines, trimmed.
    static std::string clean_content(const std::string& content);

    Signal<json> newspaper_generated;
    Signal<> newspaper_list_updated;
    // Every generation's end, success or not; lets a screen opened meanwhile enable its button.
    Signal<bool> generation_ended;

private:
    void end(bool ok, const std::function<void(bool)>& done);
    void on_reply(const std::string& reply, const std::string& today, const std::string& reporter,
                  const std::string& editor, const std::function<void(bool)>& done);

    Runtime& runtime_;
    Database& db_;
    AIService& ai_;
    bool generating_ = false;
};

}  // namespace ql
