/*
 * Replays a recorded log of file operations against a copy of the starting folder and builds the
 * folder contents that a crash at a chosen point could leave behind. Trace::load turns each folder
 * and file into a numbered object with its own ordered history; names belong to the folder's
 * history and bytes to the file's. A State names a crash point and, per object, how many unsynced
 * operations landed; plan_states picks such states within a budget, materialize turns one into a
 * Tree, and write_tree puts it on disk. Later steps rely on object 0 being the root folder.
 */
#include "tools/crash_states/crash_states.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace crash {
namespace fs = std::filesystem;

namespace {

// Turns %XX back into one byte, so "a%09b" becomes a, tab, b. A percent sign with fewer than two
// characters after it is copied as it stands.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Returns at least one field even for an empty line, so the caller may read f[0] unchecked.
// Neighbouring tabs give empty fields.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const auto tab = line.find('\t', pos);
        out.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos) return out;
        pos = tab + 1;
    }
}

std::optional<std::string> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Walks the log once while keeping the namespace as the running program saw it, and stores each
// change as an Op on the object it alters. On failure it returns nothing and puts the reason in
// error.
std::optional<Trace> Trace::load(const fs::path& log, const fs::path& base, std::string& error) {
    Trace t;
    auto data = slurp(fs::path(log.string() + ".data"));
    std::ifstream in(log);
    if (!in || !data) {
        error = "cannot read " + log.string();
        return std::nullopt;
    }
    t.blob_ = std::move(*data);

    // The logical namespace: everything issued applied.
    auto new_object = [&](bool dir, std::string path) {
        Object o;
        o.dir = dir;
        o.path = std::move(path);
        t.objects_.push_back(std::move(o));
        return static_cast<int>(t.objects_.size() - 1);
    };
    // The live name tables, used only while loading. Each object's base_entries stay as they were
    // at the start, because materialize begins from them. After new_object, grow() must run before
    // the new index is used here.
    std::vector<std::map<std::string, int>> entries;  // per object, for folders
    auto grow = [&] { entries.resize(t.objects_.size()); };
    // The base tree.
    std::function<int(const fs::path&, const std::string&)> scan = [&](const fs::path& p,
                                                                       const std::string& rel) {
        // The link itself is examined and not its target, so a symbolic link to a folder is not
        // walked into.
        if (fs::is_directory(fs::symlink_status(p))) {
            const int id = new_object(true, rel);
            std::vector<std::pair<std::string, int>> kids;
            for (const auto& e : fs::directory_iterator(p)) {
                const std::string name = e.path().filename().string();
                kids.emplace_back(name, scan(e.path(), rel.empty() ? name : rel + "/" + name));
            }
            // The children are collected first and the folder is looked up again by index, because
            // the recursive calls add to objects_ and may move its elements.
            for (auto& [n, k] : kids) t.objects_[static_cast<std::size_t>(id)].base_entries[n] = k;
            return id;
        }
        const int id = new_object(false, rel);
        t.objects_[static_cast<std::size_t>(id)].base_bytes = slurp(p).value_or("");
        return id;
    };
    // The root is scanned first and so gets number 0, which path lookup and the final walk start
    // from. A base that does not exist is scanned as a file and caught by the second test.
    if (scan(base, "") != 0 || !t.objects_[0].dir) {
        error = "the base is no folder: " + base.string();
        return std::nullopt;
    }
    grow();
    for (std::size_t i = 0; i < t.objects_.size(); ++i) entries[i] = t.objects_[i].base_entries;

    std::string root;  // the recorded root, learnt from the base mark's line
    std::map<long long, int> fds;
    std::map<std::string, bool> created_names;  // relative path -> a rename or link target since
    // Cuts the root off an absolute path. With root /t/r, "/t/r" gives "", "/t/r/a" gives "a", and
    // "/t/r2/a" gives nothing because the slash is part of the prefix.
    auto rel_of = [&](const std::string& abs) -> std::optional<std::string> {
        if (abs == root) return std::string();
        if (abs.rfind(root + "/", 0) != 0) return std::nullopt;
        return abs.substr(root.size() + 1);
    };
    // Resolves a relative path to (parent folder, last name); parent -1 when a folder is missing.
    auto parent_of = [&](const std::string& rel) -> std::pair<int, std::string> {
        // For "a/b/c" this steps from the root into a and then b, and returns b with the name "c".
        // The last name need not exist, which is what creating a file or folder relies on.
        int dir = 0;
        std::size_t pos = 0;
        for (;;) {
            const auto slash = rel.find('/', pos);
            if (slash == std::string::npos) return {dir, rel.substr(pos)};
            const std::string part = rel.substr(pos, slash - pos);
            auto it = entries[static_cast<std::size_t>(dir)].find(part);
            if (it == entries[static_cast<std::size_t>(dir)].end() ||
                !t.objects_[static_cast<std::size_t>(it->second)].dir) {
                return {-1, part};
            }
            dir = it->second;
            pos = slash + 1;
        }
    };
    auto lookup = [&](const std::string& rel) -> int {
        if (rel.empty()) return 0;
        auto [dir, name] = parent_of(rel);
        if (dir < 0) return -1;
        auto it = entries[static_cast<std::size_t>(dir)].find(name);
        return it == entries[static_cast<std::size_t>(dir)].end() ? -1 : it->second;
    };
    // Gives the operation its global position and files it under its object. Syncs go into lists
    // of their own, so seq counts only operations that change something. Positions are appended in
    // rising order, and the binary searches below depend on that.
    auto add = [&](Op op) {
        auto& obj = t.objects_[static_cast<std::size_t>(op.object)];
        if (op.kind == Kind::Sync) {
            obj.syncs.push_back(t.ops_.size());
        } else if (op.kind == Kind::SyncAll) {
            t.sync_all_.push_back(t.ops_.size());
        } else {
            op.seq = obj.ops.size();
            obj.ops.push_back(t.ops_.size());
            if (op.kind == Kind::Move) {
                auto& to = t.objects_[static_cast<std::size_t>(op.object2)];
                // A move belongs to the histories of both folders, with a separate place in each,
                // so that each folder's sync and landed count can be applied to it.
                op.seq2 = to.ops.size();
                to.ops.push_back(t.ops_.size());
            }
        }
        t.ops_.push_back(std::move(op));
    };

    std::string raw;
    bool started = false;
    std::size_t lineno = 0;
    while (std::getline(in, raw)) {
        ++lineno;
        const auto f = split_tabs(raw);
        const std::string& op = f[0];
        // Gives back nullopt so that a handler can write "return fail(...)"; the message carries
        // the line number and the raw text.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineno) + " (" + raw + "): " + why;
            return std::nullopt;
        };
        if (op == "mark" && f.size() >= 2) {
            const std::string text = unescape(f[1]);
            if (!started) {
                // "base <root>": the copy in `base` is what the root held here.
                if (text.rfind("base ", 0) == 0) {
                    started = true;
                    // Operations before this mark are skipped, since their effects are already in
                    // the base copy. Replaying them would apply them twice.
                    root = text.substr(5);
                    t.root_ = root;
                }
                continue;
            }
            // A mark is stored with the number of operations before it, which is on the same scale
            // as a crash point.
            t.marks_.push_back({t.ops_.size(), text});
            continue;
        }
        if (!started) continue;
        if (op == "unsupported") return fail("the log holds a call the builder cannot replay");
        auto fd_object = [&](const std::string& s) -> int {
            auto it = fds.find(std::stoll(s));
            return it == fds.end() ? -1 : it->second;
        };
        Op o;
        o.line = raw;
        if (op == "open" && f.size() == 5) {
            const auto rel = rel_of(unescape(f[4]));
            if (!rel) return fail("outside the root");
            const int flags = std::stoi(f[2]);
            int id = lookup(*rel);
            if (id < 0) {
                auto [dir, name] = parent_of(*rel);
                // A path unknown to the namespace is accepted only when the call creates it and
                // its folder is known. Anything else means that the log and the base copy
                // disagree.
                if (dir < 0 || !(flags & O_CREAT)) return fail("opens a missing path");
                id = new_object(false, *rel);
                grow();
                o.kind = Kind::Set;
                // Creating a file changes its folder, not the file. So syncing the file alone
                // leaves its name pending until the folder is synced too, or everything is.
                o.object = dir;
                o.target = id;
                o.name = name;
                entries[static_cast<std::size_t>(dir)][name] = id;
                // emplace leaves an earlier entry alone, so a path that has once been a rename or
                // link target keeps that status when it is created again.
                created_names.emplace(*rel, false);
                add(o);
            } else if ((flags & O_TRUNC) && !t.objects_[static_cast<std::size_t>(id)].dir) {
                o.kind = Kind::Truncate;
                o.object = id;
                o.length = 0;
                add(o);
            }
            // Descriptors lead to objects and not to paths, so later writes still reach the right
            // file after a rename. A reused number simply replaces the old entry.
            fds[std::stoll(f[1])] = id;
        } else if (op == "write" && f.size() == 5) {
            o.kind = Kind::Write;
            o.object = fd_object(f[1]);
            if (o.object < 0) return fail("unknown descriptor");
            o.offset = std::stoull(f[2]);
            o.length = std::stoull(f[3]);
            o.blob = std::stoull(f[4]);
            // The bytes stay in the shared data blob and the operation holds only their range.
            // Checking the range here lets materialize copy without another check.
            if (o.blob + o.length > t.blob_.size()) return fail("data file too short");
            add(o);
        } else if ((op == "trunc" || op == "truncp") && f.size() == 3) {
            o.kind = Kind::Truncate;
            if (op == "trunc") {
                o.object = fd_object(f[1]);
            } else {
                const auto rel = rel_of(unescape(f[1]));
                o.object = rel ? lookup(*rel) : -1;
            }
            if (o.object < 0) return fail("unknown file");
            o.length = std::stoull(f[2]);
            add(o);
        } else if (op == "fsync" && f.size() == 2) {
            o.kind = Kind::Sync;
            o.object = fd_object(f[1]);
            if (o.object < 0) return fail("unknown descriptor");
            add(o);
        } else if (op == "sync") {
            o.kind = Kind::SyncAll;
            add(o);
        } else if ((op == "rename" || op == "link") && f.size() == 3) {
            const auto from = rel_of(unescape(f[1]));
            const auto to = rel_of(unescape(f[2]));
            const int id = from ? lookup(*from) : -1;
            if (!from) return fail("a file moved in from outside the root has unknown bytes");
            if (id < 0) return fail("the source is unknown");
            auto [sdir, sname] = parent_of(*from);
            if (!to) {
                // A new name outside the root changes nothing inside it, so no operation is
                // recorded.
                if (op == "link") continue;
                // Seen from inside the root, a file renamed to somewhere outside just loses its
                // name.
                o.kind = Kind::Erase;
                o.object = sdir;
                o.name = sname;
                entries[static_cast<std::size_t>(sdir)].erase(sname);
                add(o);
                continue;
            }
            auto [ddir, dname] = parent_of(*to);
            if (ddir < 0) return fail("the target's folder is unknown");
            created_names[*to] = true;
            // Renaming a path onto itself has no effect. It is left out here because the cases
            // below erase and set names as separate steps of one operation.
            if (op == "rename" && *from == *to) continue;
            if (op == "rename" && ddir == sdir) {
                // Both names are in one folder, so this is a single operation of that folder: the
                // old name goes and the new one appears together, or neither does.
                o.kind = Kind::Rename;
                o.object = sdir;
                o.name = sname;
                o.name2 = dname;
                o.target = id;
                entries[static_cast<std::size_t>(sdir)].erase(sname);
                entries[static_cast<std::size_t>(sdir)][dname] = id;
                add(o);
                continue;
            }
            if (op == "link") {
                o.kind = Kind::Set;
                o.object = ddir;
                o.name = dname;
                o.target = id;
                entries[static_cast<std::size_t>(ddir)][dname] = id;
                add(o);
                continue;
            }
            // A move between folders lands whole or not at all (journalled file systems keep
            // it one step; a folder is never left with two parents).
            o.kind = Kind::Move;
            o.object = sdir;
            o.name = sname;
            o.object2 = ddir;
            o.name2 = dname;
            o.target = id;
            entries[static_cast<std::size_t>(sdir)].erase(sname);
            entries[static_cast<std::size_t>(ddir)][dname] = id;
            add(o);
        } else if ((op == "unlink" || op == "rmdir") && f.size() == 2) {
            const auto rel = rel_of(unescape(f[1]));
            if (!rel) return fail("outside the root");
            auto [dir, name] = parent_of(*rel);
            if (dir < 0 || !entries[static_cast<std::size_t>(dir)].contains(name)) {
                return fail("removes a missing path");
            }
            // Only the name is removed. The object stays in the list, so other links and
            // descriptors that are still open keep working on it.
            const int gone = entries[static_cast<std::size_t>(dir)][name];
            if (op == "rmdir" && t.objects_[static_cast<std::size_t>(gone)].dir) {
                // Only an empty folder can go: the removals inside it come first on any file
                // system, so they count as durable from here on.
                Op flush;
                flush.line = raw;
                flush.kind = Kind::Sync;
                flush.object = gone;
                // The sync is added before the removal of the folder itself, so it has the lower
                // position, and each later crash point counts the earlier removals as durable.
                add(flush);
            }
            o.kind = Kind::Erase;
            o.object = dir;
            o.name = name;
            entries[static_cast<std::size_t>(dir)].erase(name);
            add(o);
        } else if (op == "mkdir" && f.size() == 2) {
            const auto rel = rel_of(unescape(f[1]));
            if (!rel) return fail("outside the root");
            auto [dir, name] = parent_of(*rel);
            if (dir < 0) return fail("the parent folder is unknown");
            const int id = new_object(true, *rel);
            grow();
            o.kind = Kind::Set;
            o.object = dir;
            o.target = id;
            o.name = name;
            entries[static_cast<std::size_t>(dir)][name] = id;
            created_names.emplace(*rel, false);
            add(o);
        } else if (op == "close" && f.size() == 2) {
            fds.erase(std::stoll(f[1]));
        } else if (op == "dup" && f.size() == 3) {
            const int id = fd_object(f[1]);
            // Both numbers now mean the same object, and closing one leaves the other usable. A
            // descriptor that was not opened under the root is ignored.
            if (id >= 0) fds[std::stoll(f[2])] = id;
        } else {
            return fail("unknown line");
        }
    }
    if (!started) {
        error = "the log has no base mark";
        return std::nullopt;
    }
    for (const auto& [rel, was_target] : created_names) {
        // A path counts as temporary when it was created after the base mark, was never a rename
        // or link target, and is gone at the end. Writing "a.tmp" and renaming it to "a" makes
        // "a.tmp" temporary, but not "a".
        if (!was_target && lookup(rel) < 0) t.temporaries_.insert(rel);
    }
    return t;
}

// Tests each leading part of the path, so "a/b/c" is looked up as "a", "a/b" and "a/b/c". Whatever
// lies inside a temporary folder is therefore temporary too.
bool Trace::is_temporary(const std::string& rel) const {
    for (std::size_t at = 0;; ++at) {
        at = rel.find('/', at);
        if (temporaries_.contains(rel.substr(0, at))) return true;
        if (at == std::string::npos) return false;
    }
}

// Counts the object's operations that must have survived the crash, which are those issued before
// its last sync. With operations at 2, 5 and 9, a sync at 6 and a crash point of 8, the answer is
// 2.
std::size_t Trace::durable_count(int object, std::size_t crash_point) const {
    const Object& o = objects_[static_cast<std::size_t>(object)];
    // The last sync of the object (or of everything) issued before the crash.
    std::size_t last = 0;
    bool any = false;
    auto before = [&](const std::vector<std::size_t>& v) {
        // A crash point of k means that operations 0 to k-1 were issued, so the entry just before
        // the lower bound is the last sync that counts.
        auto it = std::lower_bound(v.begin(), v.end(), crash_point);
        if (it != v.begin()) {
            last = std::max(last, *std::prev(it));
            any = true;
        }
    };
    before(o.syncs);
    before(sync_all_);
    if (!any) return 0;
    return static_cast<std::size_t>(std::lower_bound(o.ops.begin(), o.ops.end(), last) -
                                    o.ops.begin());
}

// Lists the objects with operations issued but not yet durable at this crash point. Objects with
// nothing open are left out, since they have no choice to make.
std::vector<Trace::Pending> Trace::pending(std::size_t crash_point) const {
    std::vector<Pending> out;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        const Object& o = objects_[i];
        const std::size_t issued = static_cast<std::size_t>(
            std::lower_bound(o.ops.begin(), o.ops.end(), crash_point) - o.ops.begin());
        const std::size_t durable = durable_count(static_cast<int>(i), crash_point);
        if (issued <= durable) continue;
        Pending p;
        p.object = static_cast<int>(i);
        p.unsynced = issued - durable;
        for (std::size_t k = durable; k < issued; ++k) {
            const Op& op = ops_[o.ops[k]];
            // One entry for each unsynced operation, in order. A zero marks something other than a
            // write, which keeps it from getting a cut variant.
            p.write_sizes.push_back(op.kind == Kind::Write ? op.length : 0);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Names a state by what landed and not by when the crash came: the count for each object, plus the
// cut if there is one. States from different crash points with equal keys had the same operations
// land.
std::string Trace::landed_key(const State& s) const {
    std::map<int, const Choice*> chosen;
    for (const Choice& c : s.choices) chosen[c.object] = &c;
    std::string key;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        const Object& o = objects_[i];
        std::size_t n = static_cast<std::size_t>(
            std::lower_bound(o.ops.begin(), o.ops.end(), s.crash_point) - o.ops.begin());
        std::size_t cut = 0;
        if (auto it = chosen.find(static_cast<int>(i)); it != chosen.end()) {
            // The choice counts only unsynced operations, so the durable ones are added to get a
            // total from the start of the log. An object without a choice keeps all that were
            // issued.
            n = durable_count(it->first, s.crash_point) + it->second->landed;
            cut = it->second->cut.value_or(0);
        }
        // An object on which nothing landed is left out, so a later crash point that merely issued
        // a lost operation still gets the same key.
        if (n == 0) continue;
        key += std::to_string(i) + ":" + std::to_string(n) +
               (cut ? "/" + std::to_string(cut) : "") + " ";
    }
    return key;
}

// Starts from the base contents and applies, in global order, the operations that landed on each
// object. Names and bytes are tracked apart, so a name can appear with its data still missing.
Tree Trace::materialize(const State& s) const {
    std::vector<std::string> bytes(objects_.size());
    std::vector<std::map<std::string, int>> dirs(objects_.size());
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        bytes[i] = objects_[i].base_bytes;
        dirs[i] = objects_[i].base_entries;
    }
    // Per object: how many of its operations land, and the cut of the last one.
    std::vector<std::size_t> limit(objects_.size(), SIZE_MAX);
    std::vector<std::optional<std::size_t>> cut(objects_.size());
    for (const Choice& c : s.choices) {
        const auto i = static_cast<std::size_t>(c.object);
        limit[i] = durable_count(c.object, s.crash_point) + c.landed;
        cut[i] = c.cut;
    }
    for (std::size_t i = 0; i < s.crash_point && i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        if (op.kind == Kind::Sync || op.kind == Kind::SyncAll) continue;
        const auto obj = static_cast<std::size_t>(op.object);
        // What lands is always a prefix of the object's history: once one operation is lost, the
        // later ones on that object are lost as well.
        if (op.seq >= limit[obj]) continue;
        if (op.kind == Kind::Move && op.seq2 >= limit[static_cast<std::size_t>(op.object2)]) {
            continue;
        }
        // Only the last landed operation of an object can be torn, and the cut takes effect only
        // if that operation is a write.
        const bool torn = cut[obj] && op.seq + 1 == limit[obj];
        switch (op.kind) {
            case Kind::Write: {
                std::string& b = bytes[obj];
                const std::size_t n =
                    torn ? std::min<std::size_t>(*cut[obj], op.length) : op.length;
                // A gap between the old end and the offset is filled with zero bytes. For a
                // 10-byte file and a 6-byte write at 8 cut to 3 bytes, the size becomes 11 and
                // bytes 8 to 10 are replaced.
                if (b.size() < op.offset + n) b.resize(op.offset + n, '\0');
                b.replace(op.offset, n, blob_, op.blob, n);
                break;
            }
            case Kind::Truncate:
                bytes[obj].resize(op.length, '\0');
                break;
            case Kind::Set:
                dirs[obj][op.name] = op.target;
                break;
            case Kind::Erase:
                dirs[obj].erase(op.name);
                break;
            case Kind::Rename:
                dirs[obj].erase(op.name);
                dirs[obj][op.name2] = op.target;
                break;
            case Kind::Move:
                dirs[obj].erase(op.name);
                dirs[static_cast<std::size_t>(op.object2)][op.name2] = op.target;
                break;
            default:
                break;
        }
    }
    Tree tree;
    std::set<int> seen;
    std::function<void(int, const std::string&)> walk = [&](int id, const std::string& rel) {
        const auto i = static_cast<std::size_t>(id);
        if (!objects_[i].dir) {
            tree[rel] = bytes[i];
            return;
        }
        // A folder is walked once at most, which also stops the recursion should folders ever form
        // a loop. Files are not checked, so a file with two links appears under both names.
        if (!seen.insert(id).second) return;
        // The trailing slash marks a folder, so that empty folders are kept too. write_tree tells
        // the two kinds apart by it.
        if (!rel.empty()) tree[rel + "/"] = {};
        for (const auto& [name, kid] : dirs[i]) walk(kid, rel.empty() ? name : rel + "/" + name);
    };
    walk(0, "");
    return tree;
}

// Does not empty the target first: files already there that the tree lacks would remain and mix
// with the state, so the caller should pass a fresh folder.
void Trace::write_tree(const Tree& t, const fs::path& out) {
    fs::create_directories(out);
    for (const auto& [rel, b] : t) {
        if (rel.ends_with('/')) {
            fs::create_directories(out / rel);
            continue;
        }
        const fs::path p = out / rel;
        fs::create_directories(p.parent_path());
        std::ofstream o(p, std::ios::binary | std::ios::trunc);
        o.write(b.data(), static_cast<std::streamsize>(b.size()));
    }
}

std::string Trace::describe_op(std::size_t index) const {
    if (index >= ops_.size()) return "(end of run)";
    std::string line = ops_[index].line;
    // Without the empty check the loop would not end, because searching for an empty string
    // succeeds each time.
    for (std::size_t at; !root_.empty() && (at = line.find(root_)) != std::string::npos;) {
        line.replace(at, root_.size(), "<root>");
    }
    return "#" + std::to_string(index) + " " + line;
}

std::string Trace::describe(const State& s) const {
    std::ostringstream out;
    out << "crash after " << s.crash_point << " of " << ops_.size() << " operations";
    if (s.crash_point > 0) out << "; last issued " << describe_op(s.crash_point - 1);
    out << "\n";
    for (const Choice& c : s.choices) {
        const Object& o = objects_[static_cast<std::size_t>(c.object)];
        const std::size_t durable = durable_count(c.object, s.crash_point);
        const std::size_t issued = static_cast<std::size_t>(
            std::lower_bound(o.ops.begin(), o.ops.end(), s.crash_point) - o.ops.begin());
        // Objects on which everything issued landed in full are not worth a line. A cut is still
        // shown even when no later operation was lost.
        if (durable + c.landed >= issued && !c.cut) continue;
        out << "  " << (o.dir ? "folder " : "file ") << (o.path.empty() ? "<root>" : o.path) << ": "
            << durable << " durable, " << c.landed << " of " << (issued - durable)
            << " unsynced landed";
        if (c.cut) out << " (the last cut after " << *c.cut << " bytes)";
        out << "\n";
        // Starts at the cut write if there is one, else at the first lost operation. With 2
        // durable, 1 landed and cut, and 5 issued, it prints index 2 as cut and 3 and 4 as lost.
        for (std::size_t k = durable + c.landed - (c.cut && c.landed > 0 ? 1 : 0); k < issued;
             ++k) {
            out << "    " << (k + 1 == durable + c.landed ? "cut  " : "lost ")
                << describe_op(o.ops[k]) << "\n";
        }
    }
    return out.str();
}

namespace {

// The choices of one object: landed counts 0..n, and for each landed write a cut variant.
std::size_t option_count(const Trace::Pending& p) {
    std::size_t n = p.unsynced + 1;
    // Only a write of two bytes or more can stop strictly inside. Sizes 0, 1 and 100 give four
    // landed counts and one cut variant, five options in all.
    for (std::size_t w : p.write_sizes) n += w >= 2 ? 1 : 0;
    return n;
}

// Indexes up to p.unsynced are plain landed counts, and the rest number the writes that can be
// cut. The index must be below option_count(p), and both functions have to skip the same writes.
Choice option(const Trace::Pending& p, std::size_t index, std::mt19937_64& rng) {
    Choice c;
    c.object = p.object;
    if (index <= p.unsynced) {
        c.landed = index;
        return c;
    }
    index -= p.unsynced + 1;
    for (std::size_t k = 0; k < p.write_sizes.size(); ++k) {
        if (p.write_sizes[k] < 2) continue;
        if (index-- == 0) {
            c.landed = k + 1;
            // Draws from 1 to size - 1, so at least one byte lands and at least one is missing.
            // The index fixes which write is cut, while the place of the cut is random.
            c.cut = 1 + rng() % (p.write_sizes[k] - 1);
            return c;
        }
    }
    return c;
}

}  // namespace

// There is one crash point before each operation and one after the last. If all their states fit
// the budget they are all taken; otherwise small crash points are covered whole and large ones are
// sampled.
Plan plan_states(const Trace& t, std::size_t budget, std::mt19937_64& rng) {
    Plan plan;
    const std::size_t points = t.op_count() + 1;
    std::vector<std::vector<Trace::Pending>> pend(points);
    std::vector<double> sizes(points, 1);
    for (std::size_t k = 0; k < points; ++k) {
        pend[k] = t.pending(k);
        // The objects choose independently, so their option counts multiply. The product is held
        // as a double because it can outgrow a 64-bit integer; a point with nothing pending keeps
        // 1, its single state.
        for (const auto& p : pend[k]) sizes[k] *= static_cast<double>(option_count(p));
        plan.space += sizes[k];
    }
    // Every state of crash point k, each numbered in the mixed radix of its options.
    const auto take_whole = [&](std::size_t k) {
        // This conversion needs a size that is known to be small, so callers compare it with the
        // budget first.
        const auto total = static_cast<std::size_t>(sizes[k]);
        for (std::size_t n = 0; n < total; ++n) {
            State s{k, {}};
            std::size_t rest = n;
            for (const auto& p : pend[k]) {
                const std::size_t m = option_count(p);
                s.choices.push_back(option(p, rest % m, rng));
                // Each object takes one digit of n. With option counts 3 and 2, n = 4 gives option
                // 1 for the first object and option 1 for the second.
                rest /= m;
            }
            plan.states.push_back(std::move(s));
        }
    };
    if (plan.space <= static_cast<double>(budget)) {
        plan.exhaustive = true;
        for (std::size_t k = 0; k < points; ++k) take_whole(k);
        return plan;
    }
    // Crash points with few states are taken whole, the smallest first, while they fit in half
    // the budget; the rest of the budget is drawn at random from the other crash points.
    std::vector<std::size_t> order(points);
    for (std::size_t k = 0; k < points; ++k) order[k] = k;
    // Stable, so crash points of equal size keep their log order and the choice does not depend on
    // the sort.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
    std::vector<std::size_t> big;
    double used = 0;
    for (std::size_t k : order) {
        // With sizes 1, 1, 4 and 50 and a budget of 20, the first three are taken whole, 6 states
        // in all, and the other 14 are drawn from the last. After one point fails to fit, the
        // larger ones are not tried.
        if (big.empty() && used + sizes[k] <= static_cast<double>(budget) / 2) {
            used += sizes[k];
            take_whole(k);
        } else {
            big.push_back(k);
        }
    }
    // Half the draws pick a crash point uniformly, half by its number of states.
    std::vector<double> weights;
    for (std::size_t k : big) weights.push_back(sizes[k]);
    std::discrete_distribution<std::size_t> by_size(weights.begin(), weights.end());
    while (plan.states.size() < budget && !big.empty()) {
        // Drawing by size alone would let a few huge crash points take nearly all the samples, so
        // the uniform half keeps the others in play. Draws are independent, and the same state can
        // come up twice.
        const std::size_t k = big[rng() % 2 ? by_size(rng) : rng() % big.size()];
        State s{k, {}};
        for (const auto& p : pend[k]) s.choices.push_back(option(p, rng() % option_count(p), rng));
        plan.states.push_back(std::move(s));
    }
    return plan;
}

// Mixes in each byte by XOR and then a multiplication that wraps at 64 bits. Equal hashes make
// equal trees likely but do not prove them.
std::uint64_t tree_hash(const Tree& t) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](const std::string& s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        // Ends each string with a separator step. Without it the name "ab" with content "c" would
        // hash the same as "a" with "bc".
        h = (h ^ 0xff) * 1099511628211ull;
    };
    for (const auto& [k, v] : t) {
        mix(k);
        mix(v);
    }
    return h;
}

}  // namespace crash
