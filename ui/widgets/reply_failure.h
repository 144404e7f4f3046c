#pragma once

// The words the screens use for a chat request that failed: what went wrong, in terms the user
// can act on (set a key, check the network, try again later).

#include <QString>

#include "ai/ai_service.h"

namespace ql {

// "网络连接失败", "API 密钥被拒绝（401）", ...
QString failure_reason(const RequestFailure& why);

}  // namespace ql
