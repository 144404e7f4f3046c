/*
 * Presents one chat's messages as list rows while holding only a light entry for each: key, id,
 * time and recalled flag. Full records are read from the database by key when a role needs them.
 * Two vectors must change together: entries_ in display order, and ids_ sorted by id for quick
 * membership tests. Pending marks and highlights are kept apart by message id, so they don't
 * depend on row numbers and survive a reload.
 */
#include "ui/chat/message_model.h"

#include <algorithm>

#include "chat/message_order.h"
#include "chat/message_view.h"
#include "store/companion_id.h"
#include "store/database.h"

namespace ql {

MessageModel::MessageModel(Database& db, std::string chat_id, QObject* parent)
    : QAbstractListModel(parent), db_(db), chat_id_(std::move(chat_id)) {}

int MessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// Id, time, recalled, pending and highlight are answered from memory. Kind and message each cost a
// database read per call, and give an empty QVariant when the record can't be read or parsed.
QVariant MessageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= size())
        return {};
    const Entry& e = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case IdRole:
            return QVariant::fromValue<qlonglong>(e.id);
        case TimestampRole:
            return e.timestamp;
        case RevokedRole:
            return e.revoked;
        case PendingRole:
            return pending(e.id);
        case HighlightRole: {
            const auto* h = highlights(e.id);
            return h ? QVariant::fromValue(*h) : QVariant();
        }
        case KindRole:
        case MessageRole: {
            const auto rows =
                records(static_cast<std::size_t>(index.row()), index.row() + std::size_t{1});
            if (rows.empty()) return {};
            if (role == KindRole) return static_cast<int>(kind_of(rows.front()));
            return QVariant::fromValue(rows.front());
        }
        default:
            return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const {
    return {{IdRole, "id"},
            {TimestampRole, "timestamp"},
            {RevokedRole, "revoked"},
            {KindRole, "kind"},
            {MessageRole, "message"},
            {PendingRole, "pending"},
            {HighlightRole, "highlights"}};
}

// Called inside reload()'s model reset, so it emits no signals of its own. o.index points back
// into the unsorted input, which is where the key is taken from.
void MessageModel::fill(const std::vector<StoredRow>& rows) {
    entries_.clear();
    ids_.clear();
    const std::vector<OrderedMessage> order = order_messages(rows);
    entries_.reserve(order.size());
    ids_.reserve(order.size());
    for (const OrderedMessage& o : order) {
        entries_.push_back({rows[o.index].key, o.id, o.timestamp, o.revoked});
        ids_.push_back(o.id);
    }
    // Display order follows time, so ids may come out unsorted: id 7 shown before id 5 gives {7,
    // 5}, which must become {5, 7} for the binary searches.
    if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
}

void MessageModel::reload() {
    beginResetModel();
    // Emptied before the id check, so a chat id that fails it leaves an empty list, not the former
    // rows.
    entries_.clear();
    ids_.clear();
    // Only the rows' keys and times: the records are parsed when their rows are shown.
    if (Database::is_safe_chat_id(chat_id_)) {
        db_.read_message_rows(chat_id_, [this](const std::vector<StoredRow>& all) { fill(all); });
    }
    endResetModel();
}

void MessageModel::clear() {
    beginResetModel();
    entries_.clear();
    ids_.clear();
    endResetModel();
}

// Returns the new row, or -1 when the id is already listed. The entry's key is the id in decimal,
// and records() later looks the message up by it.
int MessageModel::insert(const Message& message) {
    if (contains(message.id)) return -1;
    const Entry e{std::to_string(message.id), message.id, message.timestamp, false};
    // Finds the first entry that sorts after the new one. With entries at times 10 and 20, a
    // message of time 15 lands in row 1, so a late arrival needn't go to the end.
    auto pos =
        std::upper_bound(entries_.begin(), entries_.end(), e, [](const Entry& a, const Entry& b) {
            return message_before(a.timestamp, a.id, b.timestamp, b.id);
        });
    const int row = static_cast<int>(pos - entries_.begin());
    // Views must hear of the row before entries_ changes, so the position is worked out first.
    beginInsertRows({}, row, row);
    entries_.insert(pos, e);
    ids_.insert(std::upper_bound(ids_.begin(), ids_.end(), message.id), message.id);
    endInsertRows();
    return row;
}

bool MessageModel::remove(std::int64_t id) {
    const std::size_t row = row_of(id);
    if (row == size()) return false;
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
    // row_of() has already proved the id present, so lower_bound lands on it exactly.
    ids_.erase(std::lower_bound(ids_.begin(), ids_.end(), id));
    endRemoveRows();
    return true;
}

bool MessageModel::contains(std::int64_t id) const {
    return std::binary_search(ids_.begin(), ids_.end(), id);
}

// Gives size() when the id isn't listed. Entries are ordered by time and not by id, so finding the
// row takes a linear scan; the ids_ check spares that scan for unknown ids.
std::size_t MessageModel::row_of(std::int64_t id) const {
    if (!contains(id)) return size();
    for (std::size_t i = entries_.size(); i-- > 0;) {  // the newest are asked for most
        if (entries_[i].id == id) return i;
    }
    return size();
}

// Reads the half-open range [first, last), with last cut to the row count. Records that fail to
// parse are dropped, so the result may be shorter than the range and its positions needn't match
// row numbers.
std::vector<Message> MessageModel::records(std::size_t first, std::size_t last) const {
    std::vector<Message> out;
    last = std::min(last, size());
    if (first >= last) return out;
    std::vector<std::string> keys;
    keys.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) keys.push_back(entries_[i].key);
    out.reserve(keys.size());
    for (const json& row : db_.messages_by_key(chat_id_, keys)) {
        if (auto m = Message::from_json(row)) out.push_back(std::move(*m));
    }
    return out;
}

// Order matters: a recalled message is Recalled even if it has audio, and any sender type besides
// user and operator is Other before that is looked at.
MessageModel::Kind MessageModel::kind_of(const Message& m) {
    if (m.sender_type != "user" && m.sender_type != "operator") return Kind::Other;
    if (m.revoked) return Kind::Recalled;
    if (m.from_user()) return message_audio(m).empty() ? Kind::UserLine : Kind::UserVoice;
    // Only her lines come with a voice of their own.
    return m.sender_id == VELIN_OPERATOR_ID && m.voice && !m.voice->empty() ? Kind::OperatorVoice
                                                                            : Kind::OperatorLine;
}

// An id without a row emits nothing, though the caller's mark stays stored for when the row
// appears.
void MessageModel::changed(std::int64_t id, int role) {
    const std::size_t row = row_of(id);
    if (row == size()) return;
    const QModelIndex at = index(static_cast<int>(row));
    Q_EMIT dataChanged(at, at, {role});
}

void MessageModel::set_pending(std::int64_t id, bool pending) {
    // Leaves early when the mark is already as asked, so repeated calls cause no repaint.
    if (pending ? !pending_.insert(id).second : pending_.erase(id) == 0) return;
    changed(id, PendingRole);
}

void MessageModel::set_highlights(std::int64_t id, const QList<QPair<int, int>>& ranges) {
    // An empty list removes the entry, so highlights() returns null and never an empty list.
    if (ranges.isEmpty()) {
        if (highlights_.erase(id) == 0) return;
    } else {
        highlights_[id] = ranges;
    }
    changed(id, HighlightRole);
}

const QList<QPair<int, int>>* MessageModel::highlights(std::int64_t id) const {
    auto it = highlights_.find(id);
    return it == highlights_.end() ? nullptr : &it->second;
}

}  // namespace ql
