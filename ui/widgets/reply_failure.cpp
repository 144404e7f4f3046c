/*
 * Turns a failed request's kind into the Chinese sentence shown to the user.
 */
#include "ui/widgets/reply_failure.h"

namespace ql {

QString failure_reason(const RequestFailure& why) {
    using Kind = RequestFailure::Kind;
    switch (why.kind) {
        case Kind::NoKey:
            return "还没有填写聊天模型的 API 密钥";
        case Kind::CannotSend:
            return "请求发不出去，请检查接口地址";
        case Kind::Network:
            return "网络连接失败";
        case Kind::Timeout:
            return "请求超时";
        case Kind::KeyRejected:
            return QString("API 密钥被拒绝（%1）").arg(why.status);
        case Kind::ProviderError:
            return QString("服务商返回错误（%1）").arg(why.status);
        // BadReply leaves the switch for the final return, which also answers a kind that no case
        // names.
        case Kind::BadReply:
            break;
    }
    return "模型的回复无法读取";
}

}  // namespace ql
