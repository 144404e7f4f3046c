/*
 * Writes short notes in the companion's voice and stores them in the notes table. A prompt is
 * filled from the user, summary and state services and sent to the model; the reply callback
 * appends the answer, or a fixed text if it is empty, and then records a mark against repeats.
 * Going-out and goodnight notes are marked with a date, missed periods with a flag. Since answers
 * come through callbacks, in_progress_ and missed_running_ hold back overlapping requests. Until
 * set_state_service is called, prompts carry a neutral attitude and no current work.
 */
#include "companion/note_service.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "ai/ai_service.h"
#include "companion/state_marks.h"
#include "companion/velin_state_service.h"
#include "core/calendar.h"
#include "core/text.h"
#include "memory/summary_service.h"
#include "store/companion_id.h"
#include "store/user_service.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "NoteService";
// These two strings are at once the argument of generate_note, the stored note type and the key of
// the date mark, so changing one would orphan the marks already saved under it.
constexpr std::string_view kGoingOut = "出门";
constexpr std::string_view kGoodnight = "睡觉";

constexpr std::string_view kGoingOutPrompt =
    "你是薇琳，马上就要出门去工作了。"
    "请你以第一人称，给{user_nickname}（{user_gender}，简介：{user_bio}）"
    "写一张留在家里的小纸条，告诉对方你出门了。\n"
    "语气要温柔、温暖，符合你们现在的关系（{attitude}）。\n"
    "现在的时间是{time}，你要去做的工作是：{work}。\n"
    "最近和{user_nickname}的聊天内容摘要：\n"
    "{summary}\n"
    "最近写过的小纸条有：\n"
    "{recent_notes}\n"
    "不要重复以前写过的纸条，要写出你和{user_nickname}之间独有的相处方式。\n"
    "**字数控制在10到30字，非常简短。**\n"
    "只输出纸条的内容，不要加引号、标记或任何解释。";

constexpr std::string_view kGoodnightPrompt =
    "你是薇琳，马上就要睡觉了。"
    "请你以第一人称，给{user_nickname}（{user_gender}，简介：{user_bio}）"
    "写一张小纸条，跟对方道晚安，叮嘱对方早点休息。\n"
    "语气要温柔，符合你们现在的关系（{attitude}）。\n"
    "现在的时间是{time}。\n"
    "最近和{user_nickname}的聊天内容摘要：\n"
    "{summary}\n"
    "最近写过的小纸条有：\n"
    "{recent_notes}\n"
    "不要重复以前写过的纸条，可以回想一下今天和对方聊过的事。\n"
    "**字数控制在10到30字，非常简短。**\n"
    "只输出纸条的内容，不要加引号、标记或任何解释。";

constexpr std::string_view kMorningPrompt =
    "你是薇琳。今天早上（6点到10点）你一直没见到{user_nickname}，猜想对方大概还在睡觉。"
    "你马上要出门工作了，于是在家里留下一张小纸条，写下你的关心和叮嘱：语气温柔，"
    "提醒对方记得吃早餐、好好休息。\n"
    "你现在对对方的态度：{attitude}\n"
    "对方的简介：{user_bio}\n"
    "昨天的聊天摘要：{summary}。\n"
    "用第一人称，20-50字。";

constexpr std::string_view kNoonPrompt =
    "你是薇琳。中午（11点到14点）你回到家，{user_nickname}却没有回来吃饭，也许在忙工作，"
    "也许出门了。请写一张小纸条，说说你有点想对方，并提醒对方按时吃饭。\n"
    "你现在对对方的态度：{attitude}\n"
    "对方的简介：{user_bio}\n"
    "昨天的聊天摘要：{summary}。\n"
    "用第一人称，20-50字。";

constexpr std::string_view kEveningPrompt =
    "你是薇琳。晚上（18点到23点）你准备睡觉了，可{user_nickname}还没有回家。"
    "请写一张小纸条，写下你的担心，催对方早点回来休息。\n"
    "你现在对对方的态度：{attitude}\n"
    "对方的简介：{user_bio}\n"
    "昨天的聊天摘要：{summary}。\n"
    "用第一人称，20-50字。";

// A period of the day: name is both the flag key and the stored note type, and from_hour is the
// first local hour at which its note may be written.
struct MissedPeriod {
    std::string_view name;
    int from_hour;
    std::string_view prompt;
};

// Each from_hour is the closing hour named in its prompt, so the period is over, or in its last
// named hour, before the user counts as missed. Table order is also the order in which the notes
// are written.
constexpr MissedPeriod kMissedPeriods[] = {
    {"morning", 10, kMorningPrompt},
    {"noon", 14, kNoonPrompt},
    {"evening", 23, kEveningPrompt},
};

// Used when the model returns nothing. The names must match those in kMissedPeriods; an unknown
// one gives an empty text, which next_missed_note does not store.
std::string missed_fallback(std::string_view period, const std::string& nickname) {
    if (period == "morning") return "早上好，" + nickname + "！我出门啦，早餐在桌上，记得吃哦~";
    if (period == "noon") return nickname + "，中午了还没回来，记得吃饭别饿着。";
    if (period == "evening") return "天色晚了，" + nickname + "，我先睡啦，你早点回来休息。";
    return "";
}

// Replaces the placeholders one after another in list order, each across the whole text built so
// far. A placeholder that the form lacks changes nothing, which is why daily_prompt can pass
// {work} for the goodnight form too.
std::string fill(std::string prompt,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
    for (const auto& [placeholder, value] : values) {
        prompt = text::replace_all(std::move(prompt), placeholder, value);
    }
    return prompt;
}

// Continuations never run inside the call that started them.
void finish_later(Runtime& runtime, std::function<void(bool)> done, bool result) {
    if (done) runtime.defer([done = std::move(done), result] { done(result); });
}

}  // namespace

NoteService::NoteService(Runtime& runtime, Database& database, AIService& ai,
                         SummaryService& summary, UserService& user)
    : runtime_(runtime), db_(database), ai_(ai), summary_(summary), user_(user) {}

void NoteService::set_state_service(VelinStateService& velin) { velin_ = &velin; }

// Loading is done for its side effect: a missing or malformed table is put right before the first
// note is asked for.
void NoteService::start() { (void)load_notes_table(); }

json NoteService::load_notes_table() {
    json table = db_.load_table(NOTES_FILE);
    // Callers index table["notes"] as an array straight away, so that shape has to hold on every
    // return. The repaired table is returned even if saving it fails.
    const json* notes = js::find(table, "notes");
    if (!notes || !notes->is_array()) {
        table = json{{"notes", json::array()}};
        db_.save_table(NOTES_FILE, table);
    }
    return table;
}

// The day follows the device's offset, while the time shown in the daily prompts is Beijing time;
// the two can fall on different dates.
std::string NoteService::today() const {
    return calendar::local_date_text(runtime_.now(), runtime_.local_offset_now());
}

// Asks for one note of the given kind unless today's is already marked or one is under way; both
// refusals report false through a deferred call. The day is fixed before the request and travels
// with the callback.
void NoteService::generate_note(const std::string& note_type, std::function<void(bool)> done) {
    const std::string day = today();
    const state_marks::NoteDates marks = load_last_note_generated();
    if (auto it = marks.find(note_type); it != marks.end() && it->second == day) {
        runtime_.log().info(kTag, "今日已生成过" + note_type + "纸条，跳过");
        finish_later(runtime_, std::move(done), false);
        return;
    }
    // Start-up may ask twice for the same kind before the first note is done; one is made.
    if (in_progress_.contains(note_type)) {
        finish_later(runtime_, std::move(done), false);
        return;
    }
    // Entered before the request goes out, so a second call made while waiting sees it. The
    // callback holds a bare this pointer, so the service has to outlive the request.
    in_progress_.insert(note_type);
    ai_.request_ai_text(daily_prompt(note_type), CONFIG_CHAT,
                        [this, note_type, day, done = std::move(done)](std::string reply) mutable {
                            // An empty reply falls back to the fixed text. A kind without one
                            // leaves content empty, so nothing is saved or marked and done gets
                            // false.
                            std::string content =
                                reply.empty() ? get_default_note(note_type) : std::move(reply);
                            bool saved = false;
                            if (!content.empty()) {
                                // The date is marked only after the note is stored; if the save
                                // fails, a later call on the same day can try again.
                                saved = append_note(content, note_type);
                                // The day the request was made for, even when the answer arrives
                                // after midnight.
                                if (saved) save_last_note_generated(note_type, day);
                            }
                            // Released before done runs, so that done may itself call
                            // generate_note for this kind without being turned away.
                            in_progress_.erase(note_type);
                            if (done) done(saved);
                        });
}

// Any kind other than the going-out one gets the goodnight form. The last two notes of whatever
// type are listed newest first, one "- " line each, so the model can avoid repeating them.
std::string NoteService::daily_prompt(const std::string& note_type) {
    std::string summary = summary_.get_latest_private_summary(VELIN_OPERATOR_ID);
    if (summary.empty()) summary = "你们最近没有聊天记录。";
    std::string recent;
    for (const Note& note : get_recent_notes(2)) recent += "- " + note.content + "\n";
    const std::string_view form = note_type == kGoingOut ? kGoingOutPrompt : kGoodnightPrompt;
    return fill(std::string(form),
                {{"{user_nickname}", user_.get_nickname()},
                 {"{user_gender}", user_.get_gender()},
                 {"{user_bio}", user_.get_bio()},
                 {"{attitude}", velin_ ? velin_->get_attitude_text() : std::string("普通")},
                 {"{work}", velin_ ? velin_->get_current_work() : std::string()},
                 {"{time}", calendar::beijing_date_time_text(runtime_.now())},
                 {"{summary}", summary},
                 {"{recent_notes}", recent}});
}

// Unlike daily_prompt, this takes the companion chat's summary for yesterday, because the
// missed-note forms speak of yesterday's chat.
std::string NoteService::missed_prompt(std::string_view form) {
    std::string summary =
        summary_.get_daily_summary(std::string(VELIN_CHAT_ID), summary_.get_yesterday_date());
    if (summary.empty()) summary = "你们昨天没有聊天。";
    return fill(std::string(form),
                {{"{user_nickname}", user_.get_nickname()},
                 {"{user_bio}", user_.get_bio()},
                 {"{attitude}", velin_ ? velin_->get_attitude_text() : std::string("普通")},
                 {"{summary}", summary}});
}

// Writes the notes for periods that have been reached and are not yet flagged, then calls done
// once, also when there was nothing to do. The hour is read once, so a period that begins while
// answers are pending waits for the next check.
void NoteService::check_and_generate_missed_notes(std::function<void()> done) {
    auto finish = [this, done = std::move(done)]() mutable {
        if (done) runtime_.defer(std::move(done));
    };
    // The home screen asks once a run; a second overlapping check would write the same notes.
    if (missed_running_) {
        finish();
        return;
    }
    const int hour = calendar::local_hour(runtime_.now(), runtime_.local_offset_now());
    const state_marks::MissedPeriods flags = load_missed_periods();
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < std::size(kMissedPeriods); ++i) {
        const auto& p = kMissedPeriods[i];
        auto flag = flags.find(std::string(p.name));
        // At 15 o'clock with no flags set, morning (10) and noon (14) are due and evening (23) is
        // not; with morning flagged, only noon remains.
        if (hour >= p.from_hour && !(flag != flags.end() && flag->second)) due.push_back(i);
    }
    if (due.empty()) {
        finish();
        return;
    }
    missed_running_ = true;
    next_missed_note(std::move(due), 0, [this, finish = std::move(finish)]() mutable {
        // Cleared before finish, so a check started from done is not mistaken for an overlapping
        // one.
        missed_running_ = false;
        finish();
    });
}

// Handles due[at] and calls itself with at + 1 from the reply, so only one request is open at a
// time. With due = {0, 1} it asks for morning, then noon, and at = 2 ends the chain by calling
// done.
void NoteService::next_missed_note(std::vector<std::size_t> due, std::size_t at,
                                   std::function<void()> done) {
    if (at >= due.size()) {
        done();
        return;
    }
    // The reference may be captured by the callback because it points into a constant array with
    // static lifetime, not into due, which is moved away.
    const MissedPeriod& period = kMissedPeriods[due[at]];
    ai_.request_ai_text(
        missed_prompt(period.prompt), CONFIG_CHAT,
        [this, &period, due = std::move(due), at,
         done = std::move(done)](std::string reply) mutable {
            std::string content = reply.empty() ? missed_fallback(period.name, user_.get_nickname())
                                                : std::move(reply);
            // A failed save leaves the flag unset, so a later check can try this period again; the
            // chain moves on to the next period either way.
            if (!content.empty() && append_note(content, std::string(period.name))) {
                // The flag goes in with its note: quitting before the next period's answer must
                // not make this note again at the next start.
                state_marks::MissedPeriods flags = load_missed_periods();
                flags[std::string(period.name)] = true;
                save_missed_periods(flags);
            }
            next_missed_note(std::move(due), at + 1, std::move(done));
        });
}

// Rows that do not parse as notes are left out of the result but stay in the table, since
// append_note and mark_as_read write the table back rather than this list.
std::vector<Note> NoteService::read_notes(const json& table) {
    std::vector<Note> out;
    const json* rows = js::find(table, "notes");
    if (!rows || !rows->is_array()) return out;
    for (const auto& row : *rows) {
        if (auto note = Note::from_json(row)) out.push_back(std::move(*note));
    }
    return out;
}

bool NoteService::append_note(const std::string& content, const std::string& note_type) {
    json table = load_notes_table();
    std::int64_t max_id = 0;
    // The highest id among the readable notes is the base for the next one; an empty table starts
    // from 0. next_id_in_class then picks the id within this machine's class.
    for (const Note& n : read_notes(table)) max_id = std::max(max_id, n.id);
    Note note;
    note.id = next_id_in_class(max_id, id_class_);
    note.content = content;
    note.timestamp = runtime_.now();
    note.type = note_type;
    table["notes"].push_back(note.to_json());
    if (!db_.save_table(NOTES_FILE, table)) {
        runtime_.log().error(kTag, "NoteService: 纸条保存失败");
        return false;
    }
    // Emitted only after a successful save, because get_unread_count reads the table again and has
    // to include the new note.
    note_generated.emit(get_unread_count());
    return true;
}

int NoteService::get_unread_count() {
    const std::vector<Note> notes = read_notes(load_notes_table());
    return static_cast<int>(
        std::count_if(notes.begin(), notes.end(), [](const Note& n) { return !n.read; }));
}

std::vector<Note> NoteService::get_notes() {
    std::vector<Note> notes = read_notes(load_notes_table());
    // Newest first; notes made within the same instant keep the later one first.
    std::reverse(notes.begin(), notes.end());
    // Notes are appended, so reversing puts later ones first and the stable sort keeps that for
    // equal times. Stored A(5), B(5), C(3) becomes C, B, A and then B, A, C.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.timestamp > b.timestamp; });
    return notes;
}

std::vector<Note> NoteService::get_recent_notes(int limit) {
    std::vector<Note> notes = get_notes();
    // A negative limit counts as 0; without this the cast to size_t would turn it into a huge
    // number and return every note.
    if (limit < 0) limit = 0;
    if (notes.size() > static_cast<std::size_t>(limit))
        notes.resize(static_cast<std::size_t>(limit));
    return notes;
}

// Rewrites only the first row with this id. For an unknown id the rows stay as they are, yet the
// table is still saved and notes_updated still fires.
void NoteService::mark_as_read(std::int64_t note_id) {
    json table = load_notes_table();
    for (auto& row : table["notes"]) {
        auto note = Note::from_json(row);
        if (note && note->id == note_id) {
            note->read = true;
            row = note->to_json();
            break;
        }
    }
    db_.save_table(NOTES_FILE, table);
    notes_updated.emit();
}

std::string NoteService::get_default_note(const std::string& note_type) {
    if (note_type == kGoingOut) return "博士，我出门了，记得吃早饭哦~";
    if (note_type == kGoodnight) return "博士，晚安~ 早点休息，明天见！";
    return "";
}

state_marks::NoteDates NoteService::load_last_note_generated() {
    return state_marks::load_last_note_generated(db_);
}

void NoteService::save_last_note_generated(const std::string& note_type, const std::string& date) {
    state_marks::save_last_note_generated(db_, note_type, date);
}

state_marks::MissedPeriods NoteService::load_missed_periods() {
    return state_marks::load_missed_periods(db_);
}

void NoteService::save_missed_periods(const state_marks::MissedPeriods& missed) {
    state_marks::save_missed_periods(db_, missed);
}

}  // namespace ql
