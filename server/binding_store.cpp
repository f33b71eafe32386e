/*
 * Keeps desk bindings in an SQLite file, with lookups on the caller's thread and writes on a
 * thread of the store. A saved binding goes into m_queue, is swapped into m_writing by run() and
 * reaches the file in one transaction; find() searches in that same order, newest state first.
 * m_guard protects both maps, the release cutoff and the stop flags, and is not held while the
 * writer works on the file. The writer starts last in open() and is joined first in close(), so it
 * never meets a connection that is half set up or already closed.
 */
#include "binding_store.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>

#include "utc_time.h"

namespace kelvor::signal {

namespace {

// How long a failed write waits before the batch is tried again.
constexpr std::chrono::seconds kRetryDelay{1};
// How long the writer gathers bindings before it writes them: one transaction for many desks.
constexpr std::chrono::milliseconds kGatherTime{20};
// Rows a release looks at in one transaction: a lookup waits for one slice at most.
constexpr int kReleaseSlice = 2000;

// Drops fractions of a second, so a time read back may be up to a second earlier than the one
// saved.
std::int64_t toSeconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

WallTime fromSeconds(std::int64_t seconds) {
    return WallTime{std::chrono::seconds{seconds}};
}

// A prepared statement, finalized however its scope ends.
class Statement {
public:
    Statement(sqlite3* database, const char* sql) {
        // A failed prepare leaves the pointer null, which callers test through operator bool;
        // finalizing null does nothing.
        sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Runs several statements separated by semicolons and stops at the first that fails.
bool execute(sqlite3* database, const char* sql) {
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy: the text must stay alive and
    // unchanged until the statement has been stepped and reset or bound anew. A temporary must not
    // be passed.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Copies the value, because SQLite's pointer ends with the next step, reset or finalize. The text
// is fetched before its length, since fetching may convert the value and change its size. NULL
// becomes an empty string.
std::string columnText(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

}  // namespace

std::unique_ptr<BindingStore> BindingStore::open(const std::filesystem::path& directory, std::string& error,
                                                 LogLine log) {
    std::error_code madeError;
    std::filesystem::create_directories(directory, madeError);
    if (madeError) {
        error = "cannot make the data folder " + directory.string() + ": " + madeError.message();
        return nullptr;
    }
    const std::filesystem::path file = directory / kFileName;
    sqlite3* database = nullptr;
    // One connection for the lookups and the writer's thread, serialized by SQLite: the file is
    // locked exclusively, so a second connection could not read it.
    if (sqlite3_open_v2(file.string().c_str(), &database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the data file " + file.string() + ": " +
                (database != nullptr ? sqlite3_errmsg(database) : "out of memory");
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(database);
        return nullptr;
    }
    // The store owns the connection from here on, so each early return below closes it through the
    // destructor. No thread runs yet, and close() then has nothing to join.
    std::unique_ptr<BindingStore> store(new BindingStore(database, std::move(log)));
    const auto fail = [&](const std::string& what) {
        // Reads the error of the latest call on the connection, so it has to be called before
        // anything else uses that connection.
        const int code = sqlite3_errcode(database);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            error = "the data file " + file.string() + " is locked: is another kelvor-signal using it?";
        } else if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            error = "the data file " + file.string() + " is corrupt: " + sqlite3_errmsg(database);
        } else {
            error = "the data file " + file.string() + " " + what + ": " + sqlite3_errmsg(database);
        }
        return nullptr;
    };
    // The write takes the exclusive lock, which is then held until the store closes: a second
    // server on the same folder fails here instead of sharing the bindings.
    if (!execute(database,
                 "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "BEGIN IMMEDIATE;"
                 "CREATE TABLE IF NOT EXISTS bindings (desk_id TEXT PRIMARY KEY, public_key BLOB NOT NULL,"
                 " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL) WITHOUT ROWID;"
                 "COMMIT;")) {
        return fail("cannot be opened");
    }
    {
        Statement check(database, "PRAGMA quick_check");
        // The check yields a single row "ok" for a sound file and otherwise rows that describe
        // damage, of which the first goes into the error.
        if (!check || sqlite3_step(check.get()) != SQLITE_ROW) {
            return fail("cannot be checked");
        }
        const std::string verdict = columnText(check.get(), 0);
        if (verdict != "ok") {
            error = "the data file " + file.string() + " is corrupt: " + verdict;
            return nullptr;
        }
    }
    // Prepared once and kept for the life of the store, as each lookup in the file uses it.
    if (sqlite3_prepare_v3(database,
                           "SELECT public_key, first_seen, last_seen FROM bindings WHERE desk_id = ?", -1,
                           SQLITE_PREPARE_PERSISTENT, &store->m_lookup, nullptr) != SQLITE_OK) {
        return fail("cannot be read");
    }
    // The raw pointer stays good because the destructor joins the thread before the object goes
    // away.
    store->m_writer = std::thread([raw = store.get()] { raw->run(); });
    return store;
}

BindingStore::BindingStore(sqlite3* database, LogLine log) : m_database(database), m_log(std::move(log)) {}

BindingStore::~BindingStore() {
    close();
}

// May be called more than once: the destructor calls it again after an explicit close, and later
// calls only return the same count.
std::size_t BindingStore::close() {
    {
        std::lock_guard lock(m_guard);
        if (m_closed) {
            return m_lost;
        }
        // Set under the lock, so that the writer cannot check its condition, miss the flag and
        // then sleep through the notification.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable()) {
        m_writer.join();
    }
    // Only after the join, since the writer may still be in a transaction. The statement goes
    // before the connection, which sqlite3_close would refuse to close while a statement is open.
    sqlite3_finalize(m_lookup);
    m_lookup = nullptr;
    sqlite3_close(m_database);
    m_database = nullptr;
    std::lock_guard lock(m_guard);
    m_closed = true;
    return m_lost;
}

// Runs on the caller's thread and hands over one row at a time. A false result can come after some
// rows have already been visited, so the caller must not take these for the whole.
bool BindingStore::forEach(const std::function<void(const DeskBinding&)>& visit) {
    Statement all(m_database,
                  "SELECT desk_id, public_key, first_seen, last_seen FROM bindings ORDER BY desk_id");
    if (!all) {
        return false;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(all.get())) == SQLITE_ROW) {
        // SQLite returns null for an empty blob, hence the check before a string is built from it.
        const auto* key = static_cast<const char*>(sqlite3_column_blob(all.get(), 1));
        const auto keyBytes = static_cast<std::size_t>(sqlite3_column_bytes(all.get(), 1));
        visit(DeskBinding{columnText(all.get(), 0),
                          key == nullptr ? std::string() : std::string(key, keyBytes),
                          fromSeconds(sqlite3_column_int64(all.get(), 2)),
                          fromSeconds(sqlite3_column_int64(all.get(), 3))});
    }
    return step == SQLITE_DONE;
}

bool BindingStore::find(const std::string& deskId, std::optional<DeskBinding>& binding) {
    {
        std::lock_guard lock(m_guard);
        // The queue is searched first: when a desk is in both maps, the queue has the newer state.
        for (const auto* pending : {&m_queue, &m_writing}) {
            if (const auto found = pending->find(deskId); found != pending->end()) {
                binding = found->second;
                return true;
            }
        }
        // After close() the lookup statement is gone. False says that the answer is unknown, not
        // that the desk is unbound.
        if (m_closed) {
            return false;
        }
    }
    // Only this thread hands in bindings, so none can arrive between the queue and the file.
    bindText(m_lookup, 1, deskId);
    const int step = sqlite3_step(m_lookup);
    if (step == SQLITE_ROW) {
        const auto* key = static_cast<const char*>(sqlite3_column_blob(m_lookup, 0));
        const auto keyBytes = static_cast<std::size_t>(sqlite3_column_bytes(m_lookup, 0));
        // A key of the wrong size matches no proof: the ID stays bound until it is released.
        binding = DeskBinding{deskId, key == nullptr ? std::string() : std::string(key, keyBytes),
                              fromSeconds(sqlite3_column_int64(m_lookup, 1)),
                              fromSeconds(sqlite3_column_int64(m_lookup, 2))};
    } else {
        // No row is a valid answer: the result is empty and the return value true. Only an error
        // of SQLite gives false.
        binding.reset();
    }
    const bool found = step == SQLITE_ROW || step == SQLITE_DONE;
    if (!found && m_log) {
        m_log(std::string("cannot look up the binding of desk ") + deskId + ": " +
              sqlite3_errmsg(m_database));
    }
    // The reset readies the statement for the next lookup, and clearing drops the pointer to
    // deskId, which was bound without a copy.
    sqlite3_reset(m_lookup);
    sqlite3_clear_bindings(m_lookup);
    return found;
}

// Only touches memory. Several saves of one desk before the writer takes the queue leave one row
// to write, the latest.
void BindingStore::save(const DeskBinding& binding) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_guard);
        wasEmpty = m_queue.empty();
        m_queue.insert_or_assign(binding.deskId, binding);
    }
    // A writer with a queue already is awake, or about to be.
    if (wasEmpty) {
        m_wake.notify_one();
    }
}

void BindingStore::releaseUnseenSince(WallTime cutoff) {
    {
        std::lock_guard lock(m_guard);
        // A cutoff that is still waiting is replaced, so two requests in quick succession may lead
        // to one release.
        m_releaseCutoff = cutoff;
    }
    m_wake.notify_one();
}

// Each pass handles either a batch or a release, and a release waits until the queue is empty. The
// lock is held except while waiting and while working on the file.
void BindingStore::run() {
    std::unique_lock lock(m_guard);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty() || m_releaseCutoff; });
        if (m_queue.empty()) {
            // Checked before the cutoff: a release that has not begun is dropped at a stop.
            if (m_stopping) {
                return;
            }
            const WallTime cutoff = *m_releaseCutoff;
            m_releaseCutoff.reset();
            // release() takes m_guard itself after each slice, so holding it here would deadlock.
            lock.unlock();
            release(cutoff);
            lock.lock();
            continue;
        }
        // Gives up the lock while it waits, so more saves can join the batch. Only a stop cuts the
        // wait short.
        m_wake.wait_for(lock, kGatherTime, [&] { return m_stopping; });
        // m_writing is empty here, as each pass clears it, so the swap also empties the queue.
        // write() may then read it without the lock, because only this thread changes it and
        // find() just reads.
        m_writing.swap(m_queue);
        lock.unlock();
        const bool written = write(m_writing);
        lock.lock();
        if (written) {
            m_writing.clear();
            // True only for the first success after a failure, so the recovery is logged once.
            if (m_failing.exchange(false) && m_log) {
                m_log("desk bindings are stored again");
            }
            continue;
        }
        m_failing = true;
        // Kept for the next try, unless a newer state of the same binding came meanwhile.
        for (auto& [deskId, binding] : m_writing) {
            m_queue.try_emplace(deskId, std::move(binding));
        }
        m_writing.clear();
        if (m_stopping) {
            // Counted after the batch went back into the queue, so it includes bindings saved
            // during the failed try.
            m_lost = m_queue.size();
            return;
        }
        // New saves do not shorten this pause. The queue is not empty, so the next pass goes
        // straight on to another try.
        m_wake.wait_for(lock, kRetryDelay, [&] { return m_stopping; });
    }
}

// Stores the batch whole or not at all, which lets run() put all of it back after a failure.
bool BindingStore::write(const std::unordered_map<std::string, DeskBinding>& batch) {
    bool written = execute(m_database, "BEGIN");
    if (written) {
        Statement insert(m_database,
                         "INSERT OR REPLACE INTO bindings (desk_id, public_key, first_seen, last_seen) "
                         "VALUES (?, ?, ?, ?)");
        written = static_cast<bool>(insert);
        // The first row that fails ends the loop, and written stays false, so COMMIT is skipped.
        for (auto entry = batch.begin(); written && entry != batch.end(); ++entry) {
            const DeskBinding& binding = entry->second;
            bindText(insert.get(), 1, binding.deskId);
            sqlite3_bind_blob(insert.get(), 2, binding.publicKey.data(),
                              static_cast<int>(binding.publicKey.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert.get(), 3, toSeconds(binding.firstSeen));
            sqlite3_bind_int64(insert.get(), 4, toSeconds(binding.lastSeen));
            written = sqlite3_step(insert.get()) == SQLITE_DONE;
            sqlite3_reset(insert.get());
        }
    }
    written = written && execute(m_database, "COMMIT");
    if (!written) {
        // Copied before the rollback, which would overwrite the connection's message.
        const std::string why = sqlite3_errmsg(m_database);
        execute(m_database, "ROLLBACK");
        if (m_log) {
            m_log("cannot store " + std::to_string(batch.size()) + " desk bindings, trying again: " + why);
        }
    }
    return written;
}

// With 5000 rows the slices hold 2000, 2000 and 1000, and a fourth query finds none and ends the
// walk. No transaction is opened here, so each DELETE commits by itself and slices already done
// stay done if a later one fails.
void BindingStore::release(WallTime cutoff) {
    // Walks the IDs in order, a slice a transaction, deleting the unseen ones of each slice.
    Statement sliceEnd(m_database,
                       "SELECT max(desk_id), count(*) FROM (SELECT desk_id FROM bindings WHERE desk_id > ? "
                       "ORDER BY desk_id LIMIT ?)");
    Statement drop(m_database, "DELETE FROM bindings WHERE desk_id > ? AND desk_id <= ? AND last_seen < ?");
    if (!sliceEnd || !drop) {
        return;
    }
    std::string after;
    std::size_t released = 0;
    for (;;) {
        bindText(sliceEnd.get(), 1, after);
        sqlite3_bind_int(sliceEnd.get(), 2, kReleaseSlice);
        // max and count without GROUP BY give a row even for an empty slice, so the end shows as a
        // count of 0.
        if (sqlite3_step(sliceEnd.get()) != SQLITE_ROW || sqlite3_column_int(sliceEnd.get(), 1) == 0) {
            sqlite3_reset(sliceEnd.get());
            break;
        }
        const std::string last = columnText(sliceEnd.get(), 0);
        // Ends the read before rows are deleted; the last ID was copied out above because it does
        // not survive the reset.
        sqlite3_reset(sliceEnd.get());
        bindText(drop.get(), 1, after);
        bindText(drop.get(), 2, last);
        sqlite3_bind_int64(drop.get(), 3, toSeconds(cutoff));
        const bool dropped = sqlite3_step(drop.get()) == SQLITE_DONE;
        sqlite3_reset(drop.get());
        if (!dropped) {
            if (m_log) {
                m_log(std::string("cannot release unseen desk bindings: ") + sqlite3_errmsg(m_database));
            }
            break;
        }
        released += static_cast<std::size_t>(sqlite3_changes(m_database));
        // Moves on by the last ID looked at, whether or not that row was deleted, so each slice
        // begins after the one before.
        after = last;
        // A stop waits for one slice at most.
        std::lock_guard lock(m_guard);
        if (m_stopping) {
            break;
        }
    }
    // Also reached after an error or a stop, with the number released until then.
    if (m_log) {
        const std::tm when = utcTime(WallClock::to_time_t(cutoff));
        char date[32] = {};
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &when);
        m_log("released " + std::to_string(released) + " desk bindings unseen since " + date);
    }
}

}  // namespace kelvor::signal
