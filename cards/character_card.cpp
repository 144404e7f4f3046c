/*
 * Recognises a character card in a file or byte string, checks and parses its JSON, and builds the
 * texts an operator needs from it. A file passes through read_card_file, then read_card_bytes,
 * then parse_card_json; a failure at any stage travels back as a CardRead with its error set, so
 * callers test error before using the card. The parsed fields keep their placeholders, which are
 * filled only when a persona or greeting is built.
 */
#include "cards/character_card.h"

#include <algorithm>
#include <cctype>

#include "cards/base64.h"
#include "cards/png_chunks.h"
#include "core/text.h"

namespace ql {

namespace {

constexpr std::size_t kMaxName = 40;  // code points
// Counted in code points, without the ellipsis added to a shortened text.
constexpr std::size_t kGroupPersonaLength = 200;
constexpr std::string_view kCharxHint =
    "这是 CHARX 格式（压缩包）的角色卡，暂不支持。请改用 PNG 或 JSON 格式的角色卡";

CardRead failed(std::string why) {
    CardRead r;
    r.error = std::move(why);
    return r;
}

// A text field: strings as they are, numbers written out, anything else (null, objects) empty.
std::string field(const json& obj, std::string_view key) {
    const json* v = js::find(obj, key);
    if (!v) return {};
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return js::dump_compact(*v);
    return {};
}

// Accepts a number or a string that is a number as a whole: "0.7" passes, "0.7x" and "70%" do not.
// Anything else gives nullopt, which lets the caller try the next place.
std::optional<double> ratio(const json* v) {
    if (!v) return std::nullopt;
    double d = 0;
    if (v->is_number()) {
        d = v->get<double>();
    } else if (v->is_string()) {
        const std::string s = text::trim(v->get<std::string>());
        char* end = nullptr;
        d = std::strtod(s.c_str(), &end);
        // An empty string needs its own test: strtod then stops at the start, which is also the
        // end, and it would pass as 0.
        if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Written as a negated range so that NaN, which strtod reads from "nan", is refused too; d < 0
    // || d > 1 would let it through.
    if (!(d >= 0 && d <= 1)) return std::nullopt;
    return d;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative values other than EOF, and bytes of
        // UTF-8 text can be negative as char.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Uses a counter and no recursion, so deeply nested input costs no stack. {"a":["[["]} gives 2,
// because the brackets inside the string do not count.
int json_depth(std::string_view s) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// The order of the checks matters: size first, then the byte order mark, then UTF-8, and the depth
// before the parser builds anything from the text.
CardRead parse_card_json(std::string text) {
    if (text.size() > MAX_CARD_TEXT) return failed("角色卡数据过大，未读取");
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (!text::is_valid_utf8(text))
        return failed("角色卡的文字不是有效的 UTF-8 编码，文件可能已损坏");
    if (json_depth(text) > MAX_CARD_DEPTH) {
        return failed("角色卡的 JSON 嵌套过深，可能是恶意文件，已拒绝");
    }
    auto parsed = js::parse_object(text);
    if (!parsed) return failed("角色卡内容不是有效的 JSON");
    CardRead r;
    CharacterCard& c = r.card;
    const std::string spec = field(*parsed, "spec");
    const json* data = js::find(*parsed, "data");
    if (data && data->is_object() &&
        (spec == "chara_card_v3" || spec == "chara_card_v2" || js::find(*data, "name"))) {
        // Any wrapped card without the V3 spec counts as version 2, including one recognised only
        // by a name inside "data".
        c.version = spec == "chara_card_v3" ? 3 : 2;
        c.data = *data;
    } else {
        c.version = 1;
        c.data = *parsed;
    }
    // Moved only after parsing, as text is empty of use from here on; the fields below come from
    // c.data. A leading byte order mark is no longer part of it.
    c.json_text = std::move(text);
    c.name = text::trim(field(c.data, "name"));
    if (c.name.empty()) c.name = text::trim(field(c.data, "nickname"));
    if (c.name.empty()) return failed("角色卡里没有角色名字，无法导入");
    // Shortens only the name used by the program; json_text keeps the full one.
    if (text::length(c.name) > kMaxName) c.name = text::prefix(c.name, kMaxName);
    c.description = field(c.data, "description");
    c.personality = field(c.data, "personality");
    c.scenario = field(c.data, "scenario");
    c.first_mes = field(c.data, "first_mes");
    c.mes_example = field(c.data, "mes_example");
    c.creator = field(c.data, "creator");
    // Looked for in the data, then in its "extensions", then at the top level. An unusable value
    // counts as absent: "2" in the data and 0.3 in the extensions give 0.3.
    c.talkativeness = ratio(js::find(c.data, "talkativeness"));
    if (!c.talkativeness) {
        const json* ext = js::find(c.data, "extensions");
        c.talkativeness = ratio(ext ? js::find(*ext, "talkativeness") : nullptr);
    }
    if (!c.talkativeness) c.talkativeness = ratio(js::find(*parsed, "talkativeness"));
    return r;
}

// Goes by the first bytes, not by a file name. For a PNG it tries each card chunk in turn and
// returns the first that parses, so a damaged "ccv3" chunk still leaves "chara" to be used.
CardRead read_card_bytes(std::string_view bytes) {
    if (bytes.starts_with("PK\x03\x04")) return failed(std::string(kCharxHint));
    if (!starts_like_png(bytes)) {
        if (bytes.size() > MAX_CARD_TEXT) return failed("文件过大，不像是角色卡");
        // This view serves only to look at the first character; the parser gets all the bytes.
        std::string_view t = bytes;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.remove_prefix(1);
        if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
        if (!t.starts_with("{")) return failed("不认识的文件格式：请选择 PNG 或 JSON 格式的角色卡");
        return parse_card_json(std::string(bytes));
    }
    MemorySource src(bytes);
    PngTextResult texts = read_png_texts(src, {"chara", "ccv3"}, MAX_CARD_TEXT);
    if (!texts.error.empty()) return failed(texts.error);
    // Prefer the V3 chunk; the V2 one is there for older readers.
    std::stable_sort(texts.texts.begin(), texts.texts.end(),
                     [](const PngText& a, const PngText& b) {
                         // Only "ccv3" moves forward; the stable sort keeps chunks of equal rank
                         // in file order.
                         return a.keyword == "ccv3" && b.keyword != "ccv3";
                     });
    if (texts.texts.empty()) return failed("这张图片里没有角色卡数据");
    CardRead first_failure;
    for (auto& t : texts.texts) {
        std::string json_text;
        const std::string trimmed = text::trim(t.text);
        if (trimmed.starts_with("{")) {
            json_text = trimmed;  // a few writers store the JSON itself
        } else if (auto decoded = base64::decode(t.text)) {
            json_text = std::move(*decoded);
        } else {
            if (first_failure.error.empty()) {
                first_failure.error = "图片中的角色卡数据不是有效的 base64 编码，文件可能已损坏";
            }
            continue;
        }
        CardRead r = parse_card_json(std::move(json_text));
        if (r.error.empty()) {
            // The whole PNG becomes the portrait, unless it is over the limit; the card is
            // returned either way.
            if (bytes.size() <= MAX_PORTRAIT) r.image = std::string(bytes);
            return r;
        }
        // Keeps the error of the chunk tried first, so when all fail the message is about the
        // preferred one.
        if (first_failure.error.empty()) first_failure = std::move(r);
    }
    return first_failure;
}

CardRead read_card_file(const std::filesystem::path& path) {
    FileSource src(path);
    if (!src.is_open())
        return failed("无法打开文件：" + text::sanitize_utf8(path.filename().string()));
    std::string head;
    // Eight bytes are the length of the PNG signature; a shorter file gives what it has.
    src.read(0, std::min<std::uint64_t>(src.size(), 8), head);
    if (starts_like_png(head) && src.size() > MAX_PORTRAIT) {
        // Too large to read whole: find the card by walking the chunks, without the portrait.
        PngTextResult texts = read_png_texts(src, {"chara", "ccv3"}, MAX_CARD_TEXT);
        if (!texts.error.empty()) return failed(texts.error);
        // Rebuild a tiny PNG that carries only the card chunks, then read it as usual.
        auto carrier = png_with_texts(solid_png(1, 0), texts.texts);
        // If no carrier could be built, the empty string is neither PNG nor JSON and yields the
        // unknown format error.
        CardRead r = read_card_bytes(carrier.value_or(""));
        // Otherwise the one-pixel carrier would be taken for the character's portrait.
        r.image.reset();
        return r;
    }
    // Large PNG files have returned above, so this refuses other content before it is read into
    // memory.
    if (src.size() > MAX_PORTRAIT) return failed("文件过大，不像是角色卡");
    std::string bytes;
    if (!src.read(0, static_cast<std::size_t>(src.size()), bytes)) {
        return failed("无法读取文件：" + text::sanitize_utf8(path.filename().string()));
    }
    return read_card_bytes(bytes);
}

// Makes a single pass and does not scan inserted names again, so a name that itself contains
// "{{user}}" stays as it is. With the names Ann and Bo, "{{Char}} greets <USER>" becomes "Ann
// greets Bo". Each length tested must equal that of its placeholder, since i advances by it.
std::string fill_card_placeholders(std::string_view s, std::string_view char_name,
                                   std::string_view user_name) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::string_view rest = s.substr(i);
        if (rest.size() >= 8 && ascii_iequal(rest.substr(0, 8), "{{char}}")) {
            out += char_name;
            i += 8;
        } else if (rest.size() >= 8 && ascii_iequal(rest.substr(0, 8), "{{user}}")) {
            out += user_name;
            i += 8;
        } else if (rest.size() >= 5 && ascii_iequal(rest.substr(0, 5), "<bot>")) {
            out += char_name;
            i += 5;
        } else if (rest.size() >= 6 && ascii_iequal(rest.substr(0, 6), "<user>")) {
            out += user_name;
            i += 6;
        } else {
            // Copying byte by byte leaves multi-byte characters whole, as the placeholders are
            // plain ASCII.
            out.push_back(s[i]);
            ++i;
        }
    }
    return out;
}

std::string card_private_persona(const CharacterCard& c, std::string_view user_name) {
    std::vector<std::string> parts;
    auto add = [&](std::string_view label, const std::string& value) {
        // A field that is blank after trimming is dropped together with its label.
        const std::string t = text::trim(value);
        if (!t.empty()) parts.push_back(std::string(label) + t);
    };
    add("", c.description);
    add("性格：", c.personality);
    add("场景：", c.scenario);
    add("对话示例：\n", c.mes_example);
    return fill_card_placeholders(text::join(parts, "\n\n"), c.name, user_name);
}

std::string card_group_persona(const CharacterCard& c, std::string_view user_name) {
    std::string base = text::trim(c.description);
    if (base.empty()) base = text::trim(c.personality);
    // Filled before measuring, so the limit applies to the final text and the cut cannot split a
    // placeholder.
    base = fill_card_placeholders(base, c.name, user_name);
    if (text::length(base) > kGroupPersonaLength)
        base = text::prefix(base, kGroupPersonaLength) + "…";
    return base;
}

// Callers pick a greeting by its position in this list, after the empty ones are dropped: with a
// blank first_mes, index 0 is the first alternate greeting.
std::vector<std::string> card_greetings(const CharacterCard& card, std::string_view user_name) {
    std::vector<std::string> out;
    auto add = [&](std::string_view text) {
        // Trimmed after filling, so a greeting that becomes blank through an empty name is left
        // out too.
        std::string g = text::trim(fill_card_placeholders(text, card.name, user_name));
        if (!g.empty()) out.push_back(std::move(g));
    };
    add(card.first_mes);
    for (const json& g : js::get_array(card.data, "alternate_greetings")) {
        if (g.is_string()) add(g.get<std::string>());
    }
    return out;
}

}  // namespace ql
