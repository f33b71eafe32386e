/*
 * Keeps desk bindings in SQLite: open() locks and checks the file, loads its rows and starts one
 * writer thread, which from then on is the only user of the database handle until the destructor
 * closes it. save() puts a binding in a queue under the mutex and wakes the writer; run() takes
 * the whole queue as a batch and write() stores it in one transaction. A failed batch goes back to
 * the queue for a later try, unless the store is stopping. The destructor joins the writer before
 * it closes the handle.
 */
#include "binding_store.h"

#include <sqlite3.h>

#include <chrono>

#include "protocol/desk_proof.h"

namespace kelvor::signal {

namespace {

// How long a failed write waits before the batch is tried again.
constexpr std::chrono::seconds kRetryDelay{1};
// How long the writer gathers bindings before it writes them: one transaction for many desks.
constexpr std::chrono::milliseconds kGatherTime{20};

// Fractions of a second are dropped, so a time 12.9 s after the epoch is read back as 12 s.
std::int64_t toSeconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

WallTime fromSeconds(std::int64_t seconds) {
    return WallTime{std::chrono::seconds{seconds}};
}

// A prepared statement, finalized however its scope ends.
class Statement {
public:
    // A failed prepare leaves the pointer null, which callers test through operator bool;
    // finalizing null does nothing.
    Statement(sqlite3* database, const char* sql) {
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

bool execute(sqlite3* database, const char* sql) {
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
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
    if (sqlite3_open_v2(file.string().c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails: it carries the message and still
        // has to be closed.
        error = "cannot open the data file " + file.string() + ": " +
                (database != nullptr ? sqlite3_errmsg(database) : "out of memory");
        sqlite3_close(database);
        return nullptr;
    }
    // The store owns the handle from here, so each early return below closes it through the
    // destructor, with no thread to join yet. Statements declared later are finalized first, as
    // closing needs.
    std::unique_ptr<BindingStore> store(new BindingStore(database, std::move(log)));
    const auto fail = [&](const std::string& what) {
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
        if (!check || sqlite3_step(check.get()) != SQLITE_ROW) {
            return fail("cannot be checked");
        }
        // A sound file gives the single row "ok"; otherwise the row describes a problem and goes
        // into the error.
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (verdict == nullptr || std::string_view(verdict) != "ok") {
            error = "the data file " + file.string() + " is corrupt: " + (verdict != nullptr ? verdict : "");
            return nullptr;
        }
    }
    Statement read(database, "SELECT desk_id, public_key, first_seen, last_seen FROM bindings");
    if (!read) {
        return fail("cannot be read");
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(read.get())) == SQLITE_ROW) {
        const auto* deskId = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0));
        const auto* key = static_cast<const char*>(sqlite3_column_blob(read.get(), 1));
        const auto keyBytes = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1));
        if (deskId == nullptr || key == nullptr || keyBytes != protocol::kPublicKeyBytes) {
            error = "the data file " + file.string() + " is corrupt: a binding without a valid key";
            return nullptr;
        }
        store->m_loaded.push_back(DeskBinding{deskId, std::string(key, keyBytes),
                                              fromSeconds(sqlite3_column_int64(read.get(), 2)),
                                              fromSeconds(sqlite3_column_int64(read.get(), 3))});
    }
    // The loop also ends on a failed step; only SQLITE_DONE proves that all rows were read.
    if (step != SQLITE_DONE) {
        return fail("cannot be read");
    }
    // Started last, so loading needs no lock. The raw pointer stays valid when the unique_ptr is
    // moved, and the destructor joins before the object goes.
    store->m_writer = std::thread([raw = store.get()] { raw->run(); });
    return store;
}

BindingStore::BindingStore(sqlite3* database, LogLine log) : m_database(database), m_log(std::move(log)) {}

BindingStore::~BindingStore() {
    {
        // Set under the mutex, or the writer could test the flag, miss the notification and sleep
        // on, leaving join() waiting.
        std::lock_guard lock(m_guard);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable()) {
        m_writer.join();
    }
    sqlite3_close(m_database);
}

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

void BindingStore::run() {
    std::unique_lock lock(m_guard);
    for (;;) {
        // Stopping with a queue left still goes on to write it; the thread ends here only once the
        // queue is empty.
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        // A save() during this wait does not cut it short, as only m_stopping is tested. Bindings
        // saved 5 ms and 15 ms after the first join its transaction, and a repeated ID takes one
        // row.
        m_wake.wait_for(lock, kGatherTime, [&] { return m_stopping; });
        std::vector<DeskBinding> batch;
        batch.reserve(m_queue.size());
        for (auto& [deskId, binding] : m_queue) {
            batch.push_back(std::move(binding));
        }
        m_queue.clear();
        lock.unlock();
        const bool written = write(batch);
        lock.lock();
        if (written) {
            continue;
        }
        // At shutdown a failed batch is not queued again, so a disk that keeps failing cannot hold
        // up the destructor forever.
        if (m_stopping) {
            return;
        }
        // Kept for the next try, unless a newer state of the same binding came meanwhile.
        for (DeskBinding& binding : batch) {
            m_queue.try_emplace(binding.deskId, std::move(binding));
        }
        // The batch is in the queue again, so the next try follows after 1 s plus the 20 ms of
        // gathering, or at once when stopping.
        m_wake.wait_for(lock, kRetryDelay, [&] { return m_stopping; });
    }
}

bool BindingStore::write(const std::vector<DeskBinding>& batch) {
    bool written = execute(m_database, "BEGIN");
    if (written) {
        Statement insert(m_database,
                         "INSERT OR REPLACE INTO bindings (desk_id, public_key, first_seen, last_seen) "
                         "VALUES (?, ?, ?, ?)");
        written = static_cast<bool>(insert);
        for (std::size_t index = 0; written && index < batch.size(); ++index) {
            const DeskBinding& binding = batch[index];
            // SQLITE_STATIC makes SQLite keep the pointers without copying; the batch outlives
            // each step, which is what makes that valid.
            sqlite3_bind_text(insert.get(), 1, binding.deskId.data(), static_cast<int>(binding.deskId.size()),
                              SQLITE_STATIC);
            sqlite3_bind_blob(insert.get(), 2, binding.publicKey.data(),
                              static_cast<int>(binding.publicKey.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert.get(), 3, toSeconds(binding.firstSeen));
            sqlite3_bind_int64(insert.get(), 4, toSeconds(binding.lastSeen));
            written = sqlite3_step(insert.get()) == SQLITE_DONE;
            sqlite3_reset(insert.get());
        }
    }
    // A failed row or COMMIT undoes the whole batch, so the caller can queue all of it again
    // without tracking rows.
    written = written && execute(m_database, "COMMIT");
    if (!written) {
        // Copied before ROLLBACK, which would overwrite it.
        const std::string why = sqlite3_errmsg(m_database);
        execute(m_database, "ROLLBACK");
        if (m_log) {
            m_log("cannot store " + std::to_string(batch.size()) + " desk bindings, trying again: " + why);
        }
    }
    return written;
}

}  // namespace kelvor::signal
