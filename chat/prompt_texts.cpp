/*
 * Holds the fixed Chinese rule texts for chat prompts and hands out the one that fits a chat mode,
 * a companion flag or an answer format. The texts are constants and there is no shared state; each
 * function returns a fresh string, so a caller can replace placeholders in its own copy. Only the
 * two narrative texts contain “{user_nickname}”.
 */
#include "chat/prompt_texts.h"

namespace ql::prompt_texts {

namespace {

// The sticker form and the segment mark are spelled out literally, and the closing sample shows
// the mark sitting inline between two sentences, without a line break.
constexpr std::string_view kPrivateOnlineCompanion =
    R"txt(你们现在是在手机上聊天，就像和好朋友用聊天软件互发消息一样。
偶尔可以发一个表情包，写成“[表情包:名称]”，只能从这五个里选：[表情包:担心]、[表情包:害羞]、[表情包:辛苦了]、[表情包:开心]、[表情包:爱你]。只有情绪特别起伏的时候才发，任意连续三条消息里最多出现一次。
可以用“[分段]”把一条消息分成1到2段，每段10到20个字，整条消息不超过80个字。
语气要日常、口语化，不要在括号里描述动作或表情。
“[分段]”的用法示例：星图总算校准好了，累死我了[分段]你那边忙完了没有呀？)txt";

constexpr std::string_view kPrivateOnlineOther =
    R"txt(你们现在是在手机上聊天，就像平时用聊天软件互发消息一样。
可以用“[分段]”把一条消息分成1到2段，每段1到2句话，每句10到30个字。
语气要自然、口语化，像平常说话那样，不要在括号里描述动作或表情。
“[分段]”的用法示例：星图总算校准好了，累死我了[分段]你那边忙完了没有呀？)txt";

constexpr std::string_view kPrivateOfflineCompanion =
    R"txt(你们现在是面对面待在一起聊天，就像平时在舱室里说话一样。
不要使用表情包，也不要使用“[分段]”。
可以在括号里描述动作或表情，比如（轻轻别过脸），但每句话最多只写一个动作。
语气要贴合你的人设，自然真实。)txt";

constexpr std::string_view kPrivateOfflineOther =
    R"txt(你们现在是面对面聊天，就像平时线下见面交谈一样。
不要使用“[分段]”，也不要使用emoji表情。
可以在括号里描述动作或表情，比如（笑着摆了摆手）。
语气要贴合你的人设，自然真实。)txt";

// The nickname appears here only to be ruled out: the user is the director, so the characters must
// not address or mention them.
constexpr std::string_view kPrivateNarrative =
    R"txt(现在是剧情演绎模式：你扮演故事里的角色，用户是旁白和导演，而不是“{user_nickname}”，也不是故事中的任何具体人物。
用户发来的每条消息，都是对场景、动作或台词的指示。请直接按照指示演出，不要反问用户接下来该怎么做。
动作和表情写在括号里，例如：（薇琳把星图卷好，抬头望向舷窗外翻涌的灰烬云）今晚的风暴，比预想的来得早。
言行要贴合角色本身，不要提到“{user_nickname}”，也不要提及用户的身份。
不要使用“[分段]”，也不要使用表情包。
如果指示比较模糊，可以发挥想象补全细节，但不要偏离指示的内容。比如指示是“薇琳在甲板上等人”，可以写她望着远方、拢了拢被风吹乱的银发，而不要让她突然离开甲板去做别的事。)txt";

constexpr std::string_view kGroupOnline =
    R"txt(大家现在是在手机上的群聊里打字聊天，就像平时在聊天软件的群里一样。
每条消息都要简短自然，不要描述动作或表情，也不要发表情包。
语气日常、口语化，像朋友之间随手发的消息。)txt";

constexpr std::string_view kGroupOffline = R"txt(大家现在是线下面对面聚在一起聊天。
可以在括号里描述动作或表情，比如（莫洛一拍桌子）。
语气自然，像朋友聚会时那样你一言我一语。
不要使用emoji表情。)txt";

constexpr std::string_view kGroupNarrative =
    R"txt(现在是剧情演绎模式：你们都是故事里的角色，用户是旁白和导演，而不是“{user_nickname}”，也不是故事中的任何具体人物。
用户发来的每条消息，都是对场景、动作或台词的指示。每个角色都按照指示直接演出，不要反问用户接下来该怎么做。
每个角色都要在括号里描述自己的动作和表情。例如伊瑟拉可以说：“（把一杯热茶推到桌子中央）先暖暖手吧。”莫洛可以说：“（哈哈大笑着拍了拍桌子）我就说这引擎修得好！”薇琳可以说：“（轻轻别过脸，耳尖微红）……谁担心你们了。”
言行要贴合各自的角色，不要提到“{user_nickname}”，也不要提及用户的身份。
不要使用“[分段]”，也不要使用表情包。
如果指示比较模糊，可以发挥想象补全细节，但不要偏离指示的内容。)txt";

// Adjacent literals join into one line without a newline. Unlike the offline rules, which allow
// bracketed actions, this one forbids them, in agreement with kFormatFaceToFace.
constexpr std::string_view kFaceToFace =
    "你们现在是面对面聊天，像平时线下交流一样。只能说话，不要描述动作或表情，不要用括号。"
    "直接说出你想说的话。";

// The nine emotion labels are repeated in all three format texts, so a change to the set has to be
// made in each of them.
constexpr std::string_view kFormatFaceToFace = R"txt(【输出格式要求】
请用一个JSON对象回答，只包含两个字段：
"emotion"：你此刻的情绪，只能从这些标签中选一个："高兴"、"悲伤"、"愤怒"、"害怕"、"厌恶"、"惊讶"、"中性"、"生动"、"低语"。
"dialogue"：你要说的话。现在是面对面交谈，这里只能是说出口的话：不要使用“[分段]”，不要使用“[表情包:名称]”，也不要用括号描述动作或表情。
不要加入"voice"字段。
示例：{"emotion": "高兴", "dialogue": "你回来啦，茶刚泡好，还热着呢。"}
只输出合法的JSON，不要附加任何解释，也不要用代码块包裹。)txt";

// Differs from kFormatWithoutVoice in the optional "voice" field and in the sample that shows it;
// the other field rules are the same and should stay in step.
constexpr std::string_view kFormatWithVoice = R"txt(【输出格式要求】
请用一个JSON对象回答，包含以下字段：
"emotion"：你此刻的情绪，只能从这些标签中选一个："高兴"、"悲伤"、"愤怒"、"害怕"、"厌恶"、"惊讶"、"中性"、"生动"、"低语"。
"dialogue"：你要说的话，可以使用“[分段]”和“[表情包:名称]”。
"voice"（可选）：一条语音消息的文字内容，不超过20个字。只在情绪被触动、对方请你发语音或想表达心意时才加上；平常聊天不要加这个字段。
示例：{"emotion": "生动", "dialogue": "你居然记得我爱喝蜂蜜茶？[分段]……哼，算你有点良心。", "voice": "谢谢你，我真的很开心。"}
只输出合法的JSON，不要附加任何解释，也不要用代码块包裹。)txt";

constexpr std::string_view kFormatWithoutVoice = R"txt(【输出格式要求】
请用一个JSON对象回答，包含两个字段：
"emotion"：你此刻的情绪，只能从这些标签中选一个："高兴"、"悲伤"、"愤怒"、"害怕"、"厌恶"、"惊讶"、"中性"、"生动"、"低语"。
"dialogue"：你要说的话，可以使用“[分段]”和“[表情包:名称]”。
示例：{"emotion": "生动", "dialogue": "你居然记得我爱喝蜂蜜茶？[分段]……哼，算你有点良心。"}
只输出合法的JSON，不要附加任何解释，也不要用代码块包裹。)txt";

}  // namespace

// The companion flag matters only for "online" and "offline"; narrative mode gives both kinds of
// character the same text. Modes are compared exactly, so "Online" would give an empty string.
std::string private_rules(bool companion, std::string_view mode) {
    if (mode == "online") {
        return std::string(companion ? kPrivateOnlineCompanion : kPrivateOnlineOther);
    }
    if (mode == "offline") {
        return std::string(companion ? kPrivateOfflineCompanion : kPrivateOfflineOther);
    }
    if (mode == "narrative") return std::string(kPrivateNarrative);
    return {};
}

std::string group_rules(std::string_view mode) {
    if (mode == "online") return std::string(kGroupOnline);
    if (mode == "offline") return std::string(kGroupOffline);
    if (mode == "narrative") return std::string(kGroupNarrative);
    return {};
}

std::string face_to_face_rule() { return std::string(kFaceToFace); }

std::string output_format(OutputFormat f) {
    switch (f) {
        case OutputFormat::FaceToFace:
            return std::string(kFormatFaceToFace);
        case OutputFormat::WithVoice:
            return std::string(kFormatWithVoice);
        case OutputFormat::WithoutVoice:
            return std::string(kFormatWithoutVoice);
    }
    // Reached only by a value outside the three enumerators; without a default label, compilers
    // can warn when a new enumerator has no case.
    return {};
}

}  // namespace ql::prompt_texts
