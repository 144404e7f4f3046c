#pragma once

// Notifications as members of their service: Signal<Args...>. Listeners run synchronously in
// subscription order. connect() returns a Connection that disconnects when destroyed, so a screen
// that keeps its connections as members is unsubscribed when it dies.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ql {

class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, {});
        }
        return *this;
    }
    ~Connection() { disconnect(); }

    void disconnect() {
        if (auto fn = std::exchange(disconnect_, {})) fn();
    }
    // Keep the subscription for the lifetime of the signal's owner.
    void release() { disconnect_ = {}; }

private:
    std::function<void()> disconnect_;
};

// A bag of connections for a screen or service.
class Connections {
public:
    void add(Connection c) { items_.push_back(std::move(c)); }
    Connections& operator+=(Connection c) {
        add(std::move(c));
        return *this;
    }
    void clear() { items_.clear(); }

private:
    std::vector<Connection> items_;
};

template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Slot slot) {
        auto entry = std::make_shared<Entry>(Entry{std::move(slot), true});
        state_->entries.push_back(entry);
        std::weak_ptr<State> weak_state = state_;
        std::weak_ptr<Entry> weak_entry = entry;
        return Connection([weak_state, weak_entry] {
            auto e = weak_entry.lock();
            if (!e) return;
            e->alive = false;
            if (auto s = weak_state.lock()) {
                std::erase_if(s->entries, [&](const auto& p) { return p == e; });
            }
        });
    }

    // A listener disconnected during emit is not called afterwards; one connected during emit
    // is called from the next emit on.
    void emit(Args... args) const {
        auto snapshot = state_->entries;
        for (const auto& e : snapshot) {
            if (e->alive) e->slot(args...);
        }
    }
    void operator()(Args... args) const { emit(std::forward<Args>(args)...); }

    [[nodiscard]] std::size_t listener_count() const { return state_->entries.size(); }

private:
    struct Entry {
        Slot slot;
        bool alive;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

// An alive token for objects that may die while a continuation of theirs is pending (screens).
// guard(fn) returns a callable that does nothing once the owner is gone.
class Lifetime {
public:
    Lifetime() : token_(std::make_shared<char>(0)) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    template <class F>
    auto guard(F fn) const {
        return [weak = std::weak_ptr<char>(token_), fn = std::move(fn)](auto&&... args) mutable {
            if (weak.lock()) fn(std::forward<decltype(args)>(args)...);
        };
    }
    [[nodiscard]] std::weak_ptr<char> token() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

}  // namespace ql
