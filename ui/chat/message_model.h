#pragma once

// A chat's stored messages in the order the chat screen shows them, as a list model: every row
// is a message (its key in the file, id, time, whether it was recalled) and the marks the screen
// sets on it (waiting for its write, search hits). The records themselves are read from the
// store only for the rows on screen, a window at a time: a chat of 100,000 messages keeps its
// order here and about a hundred parsed rows.

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/message_file.h"
#include "store/records.h"

namespace ql {

class Database;

class MessageModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TimestampRole,
        RevokedRole,
        KindRole,     // a Kind, from the record
        MessageRole,  // the Message, read from the store
        PendingRole,
        HighlightRole,  // QList<QPair<int, int>>: (start, length) of each hit in the text
    };
    enum class Kind { Other, UserLine, UserVoice, OperatorLine, OperatorVoice, Recalled };

    struct Entry {
        std::string key;  // the record's key in the message file
        std::int64_t id = 0;
        double timestamp = 0;
        bool revoked = false;  // shown as the line a recall leaves
    };

    MessageModel(Database& db, std::string chat_id, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The chat's rows as stored now (nothing for a chat id the store refuses).
    void reload();
    void clear();
    // A new message at its place by time and id; its row, or -1 when the id is listed already.
    int insert(const Message& message);
    // Takes a message out of the list; false when it is not listed.
    bool remove(std::int64_t id);

    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] const Entry& entry(std::size_t row) const { return entries_[row]; }
    [[nodiscard]] bool contains(std::int64_t id) const;
    // The row of a message; size() when it is not listed.
    [[nodiscard]] std::size_t row_of(std::int64_t id) const;
    // The records of rows [first, last) in one read of the store; a row that no longer reads as
    // a record is left out.
    [[nodiscard]] std::vector<Message> records(std::size_t first, std::size_t last) const;
    [[nodiscard]] static Kind kind_of(const Message& message);

    // Marks that outlive the rows made for them (a row released by scrolling and made again
    // shows them too).
    void set_pending(std::int64_t id, bool pending);
    [[nodiscard]] bool pending(std::int64_t id) const { return pending_.contains(id); }
    void set_highlights(std::int64_t id, const QList<QPair<int, int>>& ranges);
    // nullptr when the message has no hit marked.
    [[nodiscard]] const QList<QPair<int, int>>* highlights(std::int64_t id) const;

private:
    void fill(const std::vector<StoredRow>& rows);
    void changed(std::int64_t id, int role);

    Database& db_;
    std::string chat_id_;
    std::vector<Entry> entries_;
    std::vector<std::int64_t> ids_;  // of entries_, ascending
    std::set<std::int64_t> pending_;
    std::map<std::int64_t, QList<QPair<int, int>>> highlights_;
};

}  // namespace ql

Q_DECLARE_METATYPE(ql::Message)
