// Fills a kelvor-signal data folder with bindings, as many desks registering over months would:
//   bindings_fill DIR COUNT [OWNED]
// Binds benchDeskId(0) to benchDeskId(COUNT - 1), each last seen a day ago; the first OWNED of them
// (default 0) to benchKeyOf their ID, so that signal_load --seeded-keys 1 registers as their owners,
// the rest to random keys.

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_desk_ids.h"
#include "protocol/desk_proof.h"

namespace {

// Writes one row per desk straight into bindings.sqlite3 under DIR, creating the folder, file and
// table where they are missing. main settles both counts before it touches the disk, opens one
// transaction together with the schema, and steps a single prepared statement through the loop. A
// failed insert leaves before the COMMIT, so that run's rows are not kept. Bad arguments exit with
// 2, a failed open, schema, insert or commit with 1.
std::size_t parsedCount(std::string_view text, bool& valid) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The flag is only ever lowered, so one variable gathers the verdict on both counts. The whole
    // text must be used up: "12x" stops at the x and is refused, as are "-1" and an empty text.
    valid = valid && error == std::errc{} && end == text.data() + text.size();
    return value;
}

bool check(sqlite3* database, int code, const char* what) {
    // A finished insert steps to SQLITE_DONE, while open and exec report SQLITE_OK, so both count
    // as success.
    if (code != SQLITE_OK && code != SQLITE_DONE) {
        std::fprintf(stderr, "bindings_fill: %s: %s\n", what, sqlite3_errmsg(database));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    bool valid = argc == 3 || argc == 4;
    const std::size_t count = valid ? parsedCount(argv[2], valid) : 0;
    const std::size_t owned = valid && argc == 4 ? parsedCount(argv[3], valid) : 0;
    if (!valid || count > 10000000) {
        std::fputs("Usage: bindings_fill DIR COUNT [OWNED]   (COUNT at most 10,000,000)\n", stderr);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    const std::string file = (std::filesystem::path(argv[1]) / "bindings.sqlite3").string();
    sqlite3* database = nullptr;
    if (!check(database, sqlite3_open(file.c_str(), &database), "open")) {
        return 1;
    }
    // The server's own schema and journal.
    if (!check(
            database,
            sqlite3_exec(database,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                         "CREATE TABLE IF NOT EXISTS bindings (desk_id TEXT PRIMARY KEY, public_key BLOB NOT "
                         "NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL) WITHOUT ROWID;"
                         "BEGIN;",
                         nullptr, nullptr, nullptr),
            "schema")) {
        return 1;
    }
    sqlite3_stmt* insert = nullptr;
    // desk_id is the primary key, so filling the same folder again overwrites the rows of repeated
    // IDs instead of failing on them.
    check(database,
          sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO bindings VALUES (?, ?, ?, ?)", -1, &insert,
                             nullptr),
          "prepare");
    const auto dayAgo = std::chrono::duration_cast<std::chrono::seconds>(
                            (std::chrono::system_clock::now() - std::chrono::days{1}).time_since_epoch())
                            .count();
    for (std::size_t index = 0; index < count; ++index) {
        const std::string deskId = kelvor::bench::benchDeskId(index);
        // With COUNT 3 and OWNED 1, 910000000 gets its derived key and the next two get random
        // bytes cut to a public key's length.
        const std::string key =
            index < owned ? kelvor::bench::benchKeyOf(deskId).publicKey()
                          : kelvor::protocol::randomNonce().substr(0, kelvor::protocol::kPublicKeyBytes);
        sqlite3_bind_text(insert, 1, deskId.data(), static_cast<int>(deskId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, dayAgo);
        sqlite3_bind_int64(insert, 4, dayAgo);
        if (!check(database, sqlite3_step(insert), "insert")) {
            return 1;
        }
        // A statement that has been stepped must be reset before it takes new values.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses a connection that still has an unfinalized statement.
    sqlite3_finalize(insert);
    const bool done = check(database, sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(database);
    return done ? 0 : 1;
}
