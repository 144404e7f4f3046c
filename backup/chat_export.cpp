/*
 * Turns one stored chat into a single string, plain text or a self-contained HTML page, which the
 * caller writes out. render_chat makes two passes: it first copies the visible messages out of the
 * database into a flat list of lines with names, texts and picture references resolved, then sorts
 * that list and prints it in the chosen format. Both formats share the list, so filtering and
 * ordering rules belong in the first pass and markup or placeholders in the second. Text from the
 * data stays raw until the HTML branch escapes it, once, as it is printed.
 */
#include "backup/chat_export.h"

#include <algorithm>
#include <vector>

#include "core/calendar.h"
#include "core/text.h"
#include "media/media_store.h"
#include "store/chat_ids.h"

namespace ql {

namespace {

struct Line {
    double time = 0;
    std::int64_t id = 0;
    std::string name;
    std::string text;
    bool from_user = false;
    std::vector<std::string> others;  // the turn's other answers, when exported
    std::string picture;              // a reference under media/, for the HTML page
};

// An operator's own "id" field wins over its key in the table: an entry under "5" with id 7
// answers to 7, not 5. The key counts only where the field is absent. An id that matches nothing
// still gets a generic name, so messages of a removed operator stay in the export.
std::string operator_name(const json& ops, std::int64_t id) {
    for (const auto& [key, op] : ops.items()) {
        (void)key;
        const json* own = js::find(op, "id");
        if (op.is_object() && js::same_id(own ? *own : json(key), id)) {
            return js::get_string(op, "name", "干员");
        }
    }
    return "干员";
}

// A picture takes precedence over a voice reference. Voice goes on a line of its own below the
// words: content "hi" with voice "v1" gives "hi", a newline, then "[语音] v1"; without content only
// the marked line remains.
std::string message_text(const json& m) {
    std::string content = js::get_string(m, "content");
    if (media::has_picture(m)) return media::prompt_text(content);
    const std::string voice = js::get_string(m, "voice");
    if (!voice.empty()) return content.empty() ? "[语音] " + voice : content + "\n[语音] " + voice;
    return content;
}

// The page is one file to keep: each picture goes inside it as a data URL (base64 has no
// character that could leave the attribute). A missing or refused file shows as "[图片]".
std::string picture_html(Database& db, const std::string& reference) {
    // Empty means the message has no picture, so it adds nothing; the placeholder is kept for a
    // picture that can't be read.
    if (reference.empty()) return {};
    const auto bytes = media::read(db.data_dir(), reference, PICTURE_MAX_SEND_BYTES * 2);
    if (!bytes) return "<div class=\"text\">" + std::string(PICTURE_PLACEHOLDER) + "</div>";
    return "<img class=\"pic\" alt=\"图片\" src=\"data:" + media::mime_of(reference) + ";base64," +
           media::to_base64(*bytes) + "\">";
}

}  // namespace

// The case of the extension doesn't matter: "Chat.HTM" gives HTML. Other names, including those
// without an extension, give text.
ChatExportFormat chat_export_format_for(std::string_view file_name) {
    const std::string lower = text::to_lower_ascii(std::string(file_name));
    return lower.ends_with(".html") || lower.ends_with(".htm") ? ChatExportFormat::Html
                                                               : ChatExportFormat::Text;
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of a multi-byte character never
// equal an ASCII one. "&" is replaced too, so text already holding "&lt;" shows literally as
// typed. Call it once per string, since a second pass would escape the entities themselves.
std::string html_escape(std::string_view s) {
    std::string out;
    // The extra eighth is only a guess at the growth; the string still grows when there is more to
    // escape.
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Returns the raw name; the caller escapes it for HTML. A private chat takes its title from the
// operator whose table key follows the prefix, a group from its own entry, and an empty name falls
// back to a fixed label.
std::string chat_title(Database& db, const std::string& chat_id) {
    if (chat_id.starts_with("private_")) {
        const json ops = db.load_table(OPERATORS_FILE);
        const json op = js::get_object(ops, strip_private_prefix(chat_id));
        const std::string name = js::get_string(op, "name");
        return name.empty() ? "未知干员" : name;
    }
    const json chat = js::get_object(db.load_table(CHATS_FILE), chat_id);
    const std::string name = js::get_string(chat, "name");
    return name.empty() ? "未知群聊" : name;
}

std::string render_chat(Database& db, const UserService& user, const std::string& chat_id,
                        ChatExportFormat format, double now, bool all_answers) {
    const json ops = db.load_table(OPERATORS_FILE);
    // In a private chat the operator comes from the chat id, and the rows' sender_id is ignored.
    const bool is_private = chat_id.starts_with("private_");
    const std::int64_t private_operator =
        is_private ? js::to_int(json(strip_private_prefix(chat_id)), 0) : 0;
    const std::string nickname = user.get_nickname();
    std::vector<Line> lines;
    // The callback fills `lines` by reference and copies what it needs, so sorting and printing
    // work without the database's message table.
    db.read_messages(chat_id, [&](const json& messages) {
        for (const auto& [key, m] : messages.items()) {
            // Revoked messages are dropped before the count is taken, so the total in the header
            // matches what is printed.
            if (!m.is_object() || js::is_true(m, "revoked")) continue;
            Line l;
            l.time = js::get_double(m, "timestamp", 0.0);
            l.id = js::get_int(m, "id", js::to_int(json(key), 0));
            const std::string type = js::get_string(m, "sender_type");
            if (type == "user") {
                l.name = nickname;
                l.from_user = true;
            } else if (type == "operator") {
                l.name = operator_name(
                    ops, is_private ? private_operator : js::get_int(m, "sender_id", 0));
            } else {
                l.name = "系统";
            }
            l.text = message_text(m);
            // The turn's other answers are kept on its first row.
            const json alternatives = js::get_array(m, "alternatives");
            // The index of the answer already shown as the message itself; the loop skips it to
            // avoid printing it twice.
            const std::int64_t shown = js::get_int(m, "alternative", 0);
            for (std::size_t i = 0; all_answers && i < alternatives.size(); ++i) {
                if (static_cast<std::int64_t>(i) == shown || !alternatives[i].is_array()) continue;
                std::vector<std::string> parts;
                for (const json& part : alternatives[i]) {
                    if (part.is_object()) parts.push_back(message_text(part));
                }
                // Numbers count from 1 over the whole array, including the shown answer: with
                // three answers and index 0 shown, the labels read 2/3 and 3/3. Several parts of
                // one answer are joined on one line.
                l.others.push_back("另一个回答 " + std::to_string(i + 1) + "/" +
                                   std::to_string(alternatives.size()) + "：" +
                                   text::join(parts, " / "));
            }
            // Undoes the picture wording from message_text: the HTML page shows the image with the
            // plain caption, and the text branch applies prompt_text again when it prints.
            if (media::has_picture(m)) {
                l.picture = js::get_string(m, PICTURE_KEY);
                l.text = js::get_string(m, "content");
            }
            lines.push_back(std::move(l));
        }
    });
    // Orders by time, then by id, whatever order the table yields: two messages at time 100 with
    // ids 9 and 4 print as 4, 9. Rows equal in both keep the order they were read in, and one
    // without a timestamp counts as 0 and comes before later times.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    });

    const std::string title = chat_title(db, chat_id);
    const std::string exported = calendar::beijing_date_time_text(now);
    const std::string count = std::to_string(lines.size());
    std::string out;
    if (format == ChatExportFormat::Text) {
        out += "青鸾聊天记录：" + title + "\n";
        out += "导出时间：" + exported + "（北京时间），共 " + count + " 条消息\n\n";
        for (const auto& l : lines) {
            const std::string said = l.picture.empty() ? l.text : media::prompt_text(l.text);
            out +=
                "[" + calendar::beijing_date_time_text(l.time) + "] " + l.name + "：" + said + "\n";
            for (const auto& other : l.others) out += "    （" + other + "）\n";
        }
        return out;
    }
    // The pre-wrap rule for .text matters: messages are written with their raw newlines, not <br>,
    // and would otherwise collapse into one line.
    out +=
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>青鸾聊天记录 - " +
        html_escape(title) +
        "</title>\n<style>\n"
        "body{font-family:sans-serif;background:#F4F7FA;color:#1E2A38;margin:0;padding:24px;}\n"
        "main{max-width:720px;margin:0 auto;}\nh1{font-size:22px;margin:0 0 4px;}\n"
        ".meta{color:#6B7785;font-size:13px;margin:0 0 20px;}\n"
        ".msg{background:#fff;border-radius:12px;padding:10px 14px;margin:0 0 10px;}\n"
        ".msg.user{background:#DDF1F2;}\n.head{font-size:13px;color:#2F8F9D;margin:0 0 4px;}\n"
        ".time{color:#8A96A3;margin-left:8px;}\n"
        ".text{white-space:pre-wrap;word-wrap:break-word;}\n"
        ".alt{color:#6B7785;font-size:13px;margin-top:6px;}\n"
        ".pic{display:block;max-width:100%;max-height:480px;border-radius:8px;margin:2px 0;}\n"
        "</style>\n</head>\n<body>\n<main>\n<h1>" +
        html_escape(title) + "</h1>\n<p class=\"meta\">导出时间：" + exported +
        "（北京时间），共 " + count + " 条消息</p>\n";
    // Names, texts and other answers are escaped here, while picture_html returns finished markup
    // and must go in as it is. A picture without a caption gets no text block, but an empty
    // message without a picture still gets one.
    for (const auto& l : lines) {
        out += std::string("<div class=\"msg") + (l.from_user ? " user" : "") +
               "\"><div class=\"head\"><span class=\"name\">" + html_escape(l.name) +
               "</span><span class=\"time\">" + calendar::beijing_date_time_text(l.time) +
               "</span></div>" + picture_html(db, l.picture) +
               (l.text.empty() && !l.picture.empty()
                    ? std::string()
                    : "<div class=\"text\">" + html_escape(l.text) + "</div>");
        for (const auto& other : l.others) {
            out += "<div class=\"text alt\">" + html_escape(other) + "</div>";
        }
        out += "</div>\n";
    }
    out += "</main>\n</body>\n</html>\n";
    return out;
}

}  // namespace ql
