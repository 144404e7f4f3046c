// The chat-reply path: request_ai with its fixed retries, and the text rules that turn a model's
// answer into chat messages.

#include <unordered_map>

#include "ai/ai_service.h"
#include "core/text.h"
#include "store/companion_id.h"

namespace ql {

namespace {

constexpr std::string_view kService = "AIService";
constexpr std::string_view kEmojiOpen = "[emoji:";
constexpr std::string_view kStickerOpen = "[表情包:";
constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// Trims first so fences are found at the very ends, and trims again because removing them can
// leave newlines behind. bare_fence_too decides whether an opening fence without the json label is
// removed; a closing fence goes in either case.
std::string strip_fences(std::string s, bool bare_fence_too) {
    s = text::trim(s);
    // Tested before the bare fence, which is a prefix of it: the other order would leave the word
    // "json" in front of the payload.
    if (s.starts_with(kJsonFence)) {
        s.erase(0, kJsonFence.size());
    } else if (bare_fence_too && s.starts_with(kFence)) {
        s.erase(0, kFence.size());
    }
    if (s.ends_with(kFence)) s.erase(s.size() - kFence.size());
    return text::trim(s);
}

// The byte range [begin, end) of the first "<open>name]" at or after `from` with a name of at
// least one character; false when there is none.
bool find_tag(std::string_view s, std::string_view open, std::size_t from, std::size_t& begin,
              std::size_t& end) {
    std::size_t p = s.find(open, from);
    while (p != std::string_view::npos) {
        const std::size_t name_at = p + open.size();
        const std::size_t close = s.find(']', name_at);
        // With no closing bracket after this opening there is none after a later one either, so
        // the search ends here.
        if (close == std::string_view::npos) return false;
        if (close > name_at) {
            begin = p;
            end = close + 1;
            return true;
        }
        // "[emoji:]" has no name; a tag may still start inside it.
        p = s.find(open, p + 1);
    }
    return false;
}

// Turns "private_7" into 7. A chat whose type is not "private", an absent type and an id that does
// not convert all give 0.
std::int64_t operator_of(const json& chat, const std::string& chat_id) {
    if (js::get_string(chat, "type", "") != "private") return 0;
    const std::string digits = text::replace_all(chat_id, "private_", "");
    return js::try_int(json(digits)).value_or(0);
}

}  // namespace

namespace reply_text {

bool is_companion_sticker(std::string_view name) {
    for (const char* valid : kCompanionStickers) {
        if (name == valid) return true;
    }
    return false;
}

// Cuts text at its tags, keeping the order: "hi [emoji:ok] bye" gives "hi", "[emoji:ok]" and
// "bye". A tag part keeps its brackets, which extract_emoji_name_from_tag needs to find the name.
// Blank stretches between tags add nothing, so blank input gives an empty list.
std::vector<Part> split_emoji_messages(const std::string& text) {
    std::vector<Part> parts;
    const std::string_view s = text;
    std::size_t pos = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    while (find_tag(s, kEmojiOpen, pos, begin, end)) {
        std::string before = text::trim(s.substr(pos, begin - pos));
        if (!before.empty()) parts.push_back({std::move(before), false});
        parts.push_back({std::string(s.substr(begin, end - begin)), true});
        pos = end;
    }
    std::string rest = text::trim(s.substr(pos));
    if (!rest.empty()) parts.push_back({std::move(rest), false});
    return parts;
}

// Rewrites the opening of each named sticker tag, so "[表情包:ok]" becomes "[emoji:ok]". This has to
// run before split_emoji_messages, which recognises just the second form. Tags without a name are
// copied unchanged.
std::string replace_emoji_tags(const std::string& text) {
    const std::string_view s = text;
    std::string out;
    // The opening shrinks from 11 bytes in UTF-8 to 7, so the result never outgrows the input's
    // size.
    out.reserve(s.size());
    std::size_t pos = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    while (find_tag(s, kStickerOpen, pos, begin, end)) {
        out.append(s.substr(pos, begin - pos));
        out.append(kEmojiOpen);
        // Copies the name together with its closing bracket, which lies just before end.
        out.append(s.substr(begin + kStickerOpen.size(), end - begin - kStickerOpen.size()));
        pos = end;
    }
    out.append(s.substr(pos));
    return out;
}

std::string extract_emoji_name_from_tag(const std::string& tag) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!find_tag(tag, kEmojiOpen, 0, begin, end)) return {};
    // For "[emoji:ok]" begin is 0 and end is 10, so 10 - 1 - 0 - 7 = 2 bytes are taken from offset
    // 7: "ok".
    return tag.substr(begin + kEmojiOpen.size(), end - 1 - begin - kEmojiOpen.size());
}

// In "online" mode the text is cut at kSegment and then at tags; any other mode cuts at tags
// alone. The result can be empty, for blank text or when the companion's tags were all dropped,
// and chat_attempt treats an empty list as a failed reply. log may be null.
std::vector<Part> split_into_messages(const std::string& text, std::string_view mode,
                                      std::int64_t operator_id, Log* log) {
    std::vector<Part> out;
    const bool companion = operator_id == VELIN_OPERATOR_ID;
    if (mode == "online") {
        for (const std::string& raw : text::split(text, kSegment)) {
            const std::string segment = text::trim(raw);
            if (segment.empty()) continue;
            for (Part& part : split_emoji_messages(replace_emoji_tags(segment))) {
                // The sticker list binds the companion alone; for other operators a tag with any
                // name passes.
                if (part.is_emoji && companion &&
                    !is_companion_sticker(extract_emoji_name_from_tag(part.content))) {
                    if (log) {
                        log->info(kService, "[AIService] 丢弃无效表情包标记: " +
                                                text::sanitize_utf8(part.content));
                    }
                    continue;
                }
                out.push_back(std::move(part));
            }
        }
        return out;
    }
    // Text around a tag is still split here: "a [emoji:x] b" becomes three text messages for an
    // ordinary operator and two for the companion, whose tag is dropped.
    for (Part& part : split_emoji_messages(replace_emoji_tags(text))) {
        if (part.is_emoji) {
            if (companion) {
                if (log) {
                    log->info(kService, "[AIService] 线下模式丢弃表情包标记: " +
                                            text::sanitize_utf8(part.content));
                }
                continue;
            }
            // Offline scenes have no stickers; the tag stays as words.
            part.is_emoji = false;
        }
        out.push_back(std::move(part));
    }
    return out;
}

// Cuts away words the model put around its object by keeping the span from the first '{' to the
// last '}'. Nothing is validated: text without such a pair comes back with just its fences and
// outer blanks removed, so callers must still check and parse it.
std::string clean_json_reply(const std::string& text) {
    std::string s = strip_fences(text, true);
    const std::size_t open = s.find('{');
    const std::size_t close = s.rfind('}');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        s = s.substr(open, close - open + 1);
    }
    return s;
}

// The companion is expected to answer with a JSON object holding "dialogue". If that does not work
// out, the original text, not the trimmed copy, is split like any other operator's reply, so an
// answer in plain words still reaches the chat.
std::vector<ReplyMessage> parse_private(const std::string& text, std::string_view mode,
                                        std::int64_t operator_id, Log* log) {
    std::vector<ReplyMessage> out;
    if (operator_id == VELIN_OPERATOR_ID) {
        const std::string trimmed = clean_json_reply(text);
        // Plain words without braces skip the parse, and so log no error.
        if (trimmed.starts_with('{') && trimmed.ends_with('}')) {
            const auto parsed = js::parse(trimmed);
            // dialogue points into parsed, which must stay alive while it is read.
            const json* dialogue = parsed ? js::find(*parsed, "dialogue") : nullptr;
            if (dialogue && dialogue->is_string()) {
                const std::string emotion = js::get_string(*parsed, "emotion", "中性");
                const std::string voice = js::get_string(*parsed, "voice", "");
                for (Part& part : split_into_messages(dialogue->get<std::string>(), mode, 1)) {
                    out.push_back({0, std::move(part.content), part.is_emoji, emotion, ""});
                }
                // The voice line follows the dialogue as a message of its own with empty content.
                // It also keeps the list non-empty when the dialogue is blank, so the reply counts
                // as a success.
                if (!voice.empty()) out.push_back({0, "", false, emotion, voice});
                // Returns even when out is empty: a valid object with blank dialogue and no voice
                // is not shown as raw JSON but leads to a retry.
                return out;
            }
            if (log) {
                if (parsed) {
                    log->error(kService, "AIService: JSON缺少dialogue字段");
                } else {
                    log->error(kService,
                               log->with_quote(
                                   "AIService: JSON解析失败",
                                   "，原始内容：" + text::sanitize_utf8(text::excerpt(trimmed))));
                }
            }
        }
    }
    for (Part& part : split_into_messages(text, mode, operator_id, log)) {
        out.push_back({0, std::move(part.content), part.is_emoji, std::nullopt, std::nullopt});
    }
    return out;
}

// Expects an array of objects with "speaker" and "message" and keeps their order. One unusable
// item is skipped without losing the others, while text that is not an array gives an empty list.
// Messages are taken whole, with no splitting at segments or tags.
std::vector<ReplyMessage> parse_group(const std::string& text, const Members& members, Log* log) {
    std::vector<ReplyMessage> out;
    const std::string cleaned = strip_fences(text, false);
    const auto parsed = js::parse(cleaned);
    if (!parsed) {
        if (log) {
            log->error(kService,
                       log->with_quote("AIService: 群聊响应不是有效 JSON",
                                       "：" + text::sanitize_utf8(text::excerpt(cleaned))));
        }
        return out;
    }
    if (!parsed->is_array()) {
        if (log) log->error(kService, "AIService: 群聊响应不是数组");
        return out;
    }
    std::unordered_map<std::string, std::int64_t> id_of;
    for (const auto& [name, id] : members) id_of[name] = id;  // a later member wins
    for (const json& item : *parsed) {
        if (!item.is_object()) continue;
        std::string speaker = js::get_string(item, "speaker", "");
        std::string content = js::get_string(item, "message", "");
        if (speaker.empty() || content.empty()) continue;
        // The name has to match exactly; surrounding blanks or another spelling make the speaker
        // unknown.
        const auto it = id_of.find(speaker);
        if (it == id_of.end()) {
            if (log) log->error(kService, "AIService: 未知发言者：" + text::sanitize_utf8(speaker));
            continue;
        }
        out.push_back({it->second, std::move(content), false, std::nullopt, std::nullopt});
    }
    return out;
}

}  // namespace reply_text

// A chat missing from the table is read as an empty record, giving "online" mode and operator 0.
std::vector<ReplyMessage> AIService::parse_private_response(const std::string& text,
                                                            const std::string& chat_id) {
    const json chats = db_.load_table(CHATS_FILE);
    const json* chat = js::row(chats, chat_id);
    // A named object because record is a reference and needs something that lives until the end of
    // the function.
    const json none = json::object();
    const json& record = chat ? *chat : none;
    const std::string mode = js::get_string(record, "mode", "online");
    return reply_text::parse_private(text, mode, operator_of(record, chat_id), &runtime_.log());
}

// Builds the name-to-id list from the chat's member_ids. Ids without an operator row or a name are
// left out, so lines under such names are dropped as unknown speakers; a missing chat has no
// members, and then no line survives.
std::vector<ReplyMessage> AIService::parse_group_response(const std::string& text,
                                                          const std::string& chat_id) {
    const json chats = db_.load_table(CHATS_FILE);
    const json operators = db_.load_table(OPERATORS_FILE);
    reply_text::Members members;
    const json* chat = js::row(chats, chat_id);
    const json* ids = chat ? js::find(*chat, "member_ids") : nullptr;
    if (ids) {
        for (const std::int64_t id : js::int_list(*ids)) {
            const json* op = js::row(operators, std::to_string(id));
            const std::string name = op ? js::get_string(*op, "name", "") : std::string();
            if (!name.empty()) members.emplace_back(name, id);
        }
    }
    return reply_text::parse_group(text, members, &runtime_.log());
}

void AIService::request_ai(const std::string& chat_id, const std::string& prompt,
                           ChatReplyDone done) {
    chat_attempt(chat_id, prompt, {}, 0, std::move(done));
}

void AIService::request_ai(const std::string& chat_id, const std::string& prompt,
                           std::vector<PromptImage> images, ChatReplyDone done) {
    chat_attempt(chat_id, prompt, std::move(images), 0, std::move(done));
}

// Makes one attempt and schedules the next until retry_count reaches MAX_RETRIES, so a limit of 2
// would mean three attempts. The chain ends in one of two ways, each calling done, if set, and
// then emitting a signal: response_ready with messages or request_failed with the last failure.
void AIService::chat_attempt(std::string chat_id, std::string prompt,
                             std::vector<PromptImage> images, int retry_count, ChatReplyDone done) {
    // The callback holds its own copies of prompt and images, because a retry has to send them
    // again.
    attempt(
        prompt, CONFIG_CHAT,
        [this, chat_id, prompt, images, retry_count, done = std::move(done)](
            std::string text, RequestFailure failure) mutable {
            runtime_.log().private_info(
                kService, "[AIService] 原始AI响应: " + text::sanitize_utf8(text::excerpt(text)));
            std::vector<ReplyMessage> messages;
            if (!text.empty()) {
                // Read when the answer arrives, so the chat's type at that moment picks the
                // parser. A chat no longer in the table is parsed as private.
                const json chats = db_.load_table(CHATS_FILE);
                const json* chat = js::row(chats, chat_id);
                const std::string type =
                    chat ? js::get_string(*chat, "type", "private") : "private";
                messages = type == "private" ? parse_private_response(text, chat_id)
                                             : parse_group_response(text, chat_id);
                // Empty text skips this and keeps the failure that attempt reported.
                failure = {RequestFailure::Kind::BadReply};  // text that parses into nothing
            }
            if (!messages.empty()) {
                // done gets a copy first; the emit below moves the list away, so the order
                // matters.
                if (done) done({messages, {}});
                response_ready.emit(chat_id, std::move(messages));
                return;
            }
            if (retry_count < MAX_RETRIES) {
                // done moves into the timer's callback, so the code after this call must not use
                // it; hence the return.
                runtime_.after(RETRY_DELAY, [this, chat_id, prompt, images, retry_count,
                                             done = std::move(done)]() mutable {
                    chat_attempt(std::move(chat_id), std::move(prompt), std::move(images),
                                 retry_count + 1, std::move(done));
                });
                return;
            }
            if (done) done({{}, failure});
            request_failed.emit(chat_id, failure);
        },
        images);
}

}  // namespace ql
