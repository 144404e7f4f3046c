#pragma once

// The services of one real AppContext as plain pointers, under the short names the service tests
// use (db, settings, queue, ...). Fixtures that build the context take them from here rather
// than each keeping its own copy of the list.

#include "app/app_context.h"

namespace ql::test {

struct AppServices {
    Database* db = nullptr;
    SettingService* settings = nullptr;
    TaskQueue* queue = nullptr;
    TimerService* timer = nullptr;
    AIService* ai = nullptr;
    UserService* user = nullptr;
    SummaryService* summary = nullptr;
    UserImpressionsService* impressions = nullptr;
    NoteService* notes = nullptr;
    VelinStateService* velin = nullptr;
    ChatService* chat = nullptr;
    DynamicService* dynamics = nullptr;

    void take_services(AppContext& ctx) {
        db = &ctx.database();
        settings = &ctx.settings();
        queue = &ctx.task_queue();
        timer = &ctx.timer();
        ai = &ctx.ai();
        user = &ctx.user();
        summary = &ctx.summary();
        impressions = &ctx.impressions();
        notes = &ctx.notes();
        velin = &ctx.velin();
        chat = &ctx.chat();
        dynamics = &ctx.dynamics();
    }
};

}  // namespace ql::test
