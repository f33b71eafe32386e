#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "desk_ownership.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvor::signal {

// The bindings of Desk IDs to keys in one SQLite file, locked to this process while it is open.
// Nothing is read at the start: a binding is looked up when its desk registers. Bindings are
// written on a thread of the store's own, a queue's worth in one transaction, so that a slow disk
// never holds up the thread that hands them in; what waits to be written is found as well.
class BindingStore final : public Bindings {
public:
    using LogLine = std::function<void(std::string_view)>;
    static constexpr std::string_view kFileName = "bindings.sqlite3";

    // Opens or creates the file in directory (made if missing); null with the reason when the file
    // is corrupt, locked by another server or cannot be made.
    static std::unique_ptr<BindingStore> open(const std::filesystem::path& directory, std::string& error,
                                              LogLine log = {});
    // Writes what is still queued.
    ~BindingStore() override;
    BindingStore(const BindingStore&) = delete;
    BindingStore& operator=(const BindingStore&) = delete;

    // The network thread's.
    bool find(const std::string& deskId, std::optional<DeskBinding>& binding) override;
    // Any thread.
    void save(const DeskBinding& binding) override;
    // On the writer's thread, a slice at a time so that lookups never wait long.
    void releaseUnseenSince(WallTime cutoff) override;
    bool isFailing() const override { return m_failing; }

    // Every binding in the file, in Desk ID order, for a copy elsewhere; false when the file cannot
    // be read to the end. What is still queued is not in the file yet.
    bool forEach(const std::function<void(const DeskBinding&)>& visit);

    // Stops the writer after one last try at what is queued, and closes the file; the number of
    // bindings that could not be written, which are lost.
    std::size_t close();

private:
    BindingStore(sqlite3* database, LogLine log);
    void run();
    bool write(const std::unordered_map<std::string, DeskBinding>& batch);
    void release(WallTime cutoff);

    sqlite3* m_database;
    LogLine m_log;
    sqlite3_stmt* m_lookup = nullptr;
    std::atomic<bool> m_failing{false};

    std::mutex m_guard;
    std::condition_variable m_wake;
    // Keyed by Desk ID: only the latest state of a binding is worth writing.
    std::unordered_map<std::string, DeskBinding> m_queue;
    // Taken from the queue and not yet committed: still the latest for a lookup.
    std::unordered_map<std::string, DeskBinding> m_writing;
    std::optional<WallTime> m_releaseCutoff;
    bool m_stopping = false;
    bool m_closed = false;
    std::size_t m_lost = 0;
    std::thread m_writer;
};

}  // namespace kelvor::signal
