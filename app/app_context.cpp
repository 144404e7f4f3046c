#include "app/app_context.h"

namespace ql {

// Until the chat flow is wired in, a character that draws the first word only leaves a log line.
class AppContext::NoInitiator final : public OperatorInitiator {
public:
    explicit NoInitiator(Runtime& rt) : rt_(rt) {}
    void send_operator_initiated_message(std::int64_t operator_id) override {
        rt_.log().info("UserService", "[UserService] 干员主动发言（聊天服务未接入）：" +
                                          std::to_string(operator_id));
    }

private:
    Runtime& rt_;
};

AppContext::AppContext(Runtime& rt, AppPaths p)
    : runtime(rt), paths(std::move(p)), assets(paths.asset_root) {
    no_initiator_ = std::make_unique<NoInitiator>(runtime);
    database = std::make_unique<Database>(runtime, paths.data_root, assets);
    settings = std::make_unique<SettingService>(runtime, *database);
    user = std::make_unique<UserService>(runtime, *database, *settings, *no_initiator_);
}

AppContext::~AppContext() = default;

void AppContext::start() {
    database->start();
    settings->start();
    user->start();
}

}  // namespace ql
