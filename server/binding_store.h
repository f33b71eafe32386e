#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "desk_ownership.h"

struct sqlite3;

namespace kelvor::signal {

// The bindings of Desk IDs to keys in one SQLite file, locked to this process while it is open.
// Bindings are written on a thread of the store's own, a queue's worth in one transaction, so that a
// slow disk never holds up the thread that hands them in.
class BindingStore {
public:
    using LogLine = std::function<void(std::string_view)>;
    static constexpr std::string_view kFileName = "bindings.sqlite3";

    // Opens or creates the file in directory (made if missing) and reads every binding; null with
    // the reason when the file is corrupt, locked by another server or cannot be made.
    static std::unique_ptr<BindingStore> open(const std::filesystem::path& directory, std::string& error,
                                              LogLine log = {});
    // Writes what is still queued.
    ~BindingStore();
    BindingStore(const BindingStore&) = delete;
    BindingStore& operator=(const BindingStore&) = delete;

    // What the file held when it was opened.
    std::vector<DeskBinding> takeLoaded() { return std::move(m_loaded); }
    // Queues the binding; a later one for the same ID replaces it. Any thread.
    void save(const DeskBinding& binding);

private:
    BindingStore(sqlite3* database, LogLine log);
    void run();
    bool write(const std::vector<DeskBinding>& batch);

    sqlite3* m_database;
    LogLine m_log;
    std::vector<DeskBinding> m_loaded;

    std::mutex m_guard;
    std::condition_variable m_wake;
    // Keyed by Desk ID: only the latest state of a binding is worth writing.
    std::unordered_map<std::string, DeskBinding> m_queue;
    bool m_stopping = false;
    std::thread m_writer;
};

}  // namespace kelvor::signal
