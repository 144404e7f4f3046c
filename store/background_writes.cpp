#include "store/background_writes.h"

#include <algorithm>

#include "core/json.h"
#include "store/message_file.h"

namespace ql {

void BackgroundWrites::perform_all() {
    std::lock_guard busy(writing);
    for (;;) {
        Write w;
        bool superseded = false;
        {
            std::lock_guard lock(mutex);
            if (waiting.empty()) return;
            w = std::move(waiting.front());
            waiting.pop_front();
            // Each table write holds the whole table: a later one of the same file makes
            // this one needless (the file goes from its old content straight to the newer).
            // A chat's writes each answer a caller that waits for them, so none is skipped.
            superseded = w.kind == Kind::Table &&
                         std::any_of(waiting.begin(), waiting.end(),
                                     [&](const Write& later) { return later.name == w.name; });
        }
        Result r{std::move(w.name), {}, {}, w.seq};
        if (!superseded) bytes_written += w.bytes.size();
        if (!superseded) {
            const std::string path = w.path.string();
            switch (w.kind) {
                case Kind::Table:
                    r.error = write_file_atomic(w.path, w.bytes, w.mode);
                    break;
                case Kind::Messages:
                case Kind::Fold:
                    r.error = journals.fold(path, w.bytes, w.mode);
                    break;
                case Kind::Append:
                    r.error = journals.append(path, w.bytes, w.mode);
                    break;
                case Kind::FoldFromDisk: {
                    // After every write handed in before it: the disk holds the latest rows.
                    MessageTable t = read_message_table(path);
                    if (!t.stamp.has_journal() || t.unreadable || t.corrupt) break;
                    if (t.journal_bytes == 0) {
                        journals.drop(path);  // it continues an older file
                        break;
                    }
                    r.error = journals.fold(path, t.file ? t.file->bytes : js::dump_table(t.value),
                                            w.mode);
                    break;
                }
            }
            if (r.error.empty()) {
                r.stamp =
                    w.kind == Kind::Table ? ql::stamp_at(path.c_str()) : message_stamp_at(path);
            }
        }
        std::lock_guard lock(mutex);
        finished.push_back(std::move(r));
    }
}

}  // namespace ql
