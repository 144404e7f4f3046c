#pragma once

// The composition root: owns one instance of every service, builds them in start-up order with
// references to the services they use, then starts each in the same order. Tests build it on a
// TestRuntime and a temporary data directory; the app builds it on a QtRuntime.

#include <filesystem>
#include <memory>

#include "core/assets.h"
#include "core/runtime.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"

namespace ql {

struct AppPaths {
    std::filesystem::path data_root;   // the per-user data directory ("data/" lies inside)
    std::filesystem::path asset_root;  // the folder that holds "assets/"
};

class AppContext final {
public:
    AppContext(Runtime& runtime, AppPaths paths);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Starts every service in start-up order.
    void start();

    Runtime& runtime;
    const AppPaths paths;
    Assets assets;

    std::unique_ptr<Database> database;
    std::unique_ptr<SettingService> settings;
    std::unique_ptr<UserService> user;

private:
    class NoInitiator;
    std::unique_ptr<OperatorInitiator> no_initiator_;
};

}  // namespace ql
