/*
 * Reads the bindings from the data file into memory, connects to Redis, sends them as a window of
 * overlapping commands and sums up the replies in a report. The io_context runs only inside this
 * call and on its thread, so the counters that the handlers share need no lock. Each phase returns
 * early with its reason in the report, and the exit code then stays at its default, kCopyFailed.
 */
#include "binding_copy.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <optional>
#include <vector>

#include "binding_store.h"
#include "redis_connection.h"
#include "shared_bindings.h"

namespace kelvor::signal {

namespace {

// Copies in flight at once: enough to fill the round trips, few enough to bound the memory.
constexpr std::size_t kInFlight = 512;
constexpr std::chrono::seconds kConnectLimit{10};

}  // namespace

BindingCopy copyBindingsToRedis(const std::filesystem::path& directory, const RedisAddress& redis,
                                std::chrono::days releaseAfter, WallTime now) {
    BindingCopy result;
    const std::filesystem::path file = directory / BindingStore::kFileName;
    std::error_code missing;
    // Checked before the store is opened, because open() creates a missing file and the copy would
    // then report an empty one.
    if (!std::filesystem::is_regular_file(file, missing)) {
        result.report = "no desk bindings at " + file.string();
        return result;
    }
    std::vector<DeskBinding> bindings;
    {
        std::string error;
        // Lives only in this block: its destructor closes the file and gives up the lock before
        // the network part starts.
        std::unique_ptr<BindingStore> store = BindingStore::open(directory, error);
        if (!store) {
            result.report = error;
            return result;
        }
        if (!store->forEach([&](const DeskBinding& binding) { bindings.push_back(binding); })) {
            result.report = "the data file " + file.string() + " cannot be read to the end";
            return result;
        }
    }

    boost::asio::io_context io(1);
    RedisConnection connection(io, redis);
    std::optional<std::string> down;
    connection.onStateChange([&](RedisConnection::State state, const std::string& reason) {
        if (state == RedisConnection::State::Down) {
            down = reason;
        }
        // The first change of state, up or down, makes run() below return.
        io.stop();
    });
    boost::asio::steady_timer limit(io, kConnectLimit);
    limit.async_wait([&](const boost::system::error_code& error) {
        // A cancelled wait arrives here with an error set and must not count as a timeout.
        if (!error) {
            down = "no answer";
            io.stop();
        }
    });
    connection.start();
    io.run();
    // run() also returns when it has no work left, so the state is checked even if no reason was
    // recorded.
    if (down || connection.state() != RedisConnection::State::Up) {
        result.report = "Redis at " + redisAddressText(redis) + " unreachable: " + down.value_or("no answer");
        return result;
    }
    limit.cancel();
    // A stopped io_context runs no handlers until it is restarted; without this run_one() below
    // would return 0 at once.
    io.restart();
    std::optional<std::string> failure;
    // From here a loss is only noted, the first reason winning, and the io_context is not stopped.
    // The noted failure ends the sending, while the loop below still waits for commands under way.
    connection.onStateChange([&](RedisConnection::State state, const std::string& reason) {
        if (state == RedisConnection::State::Down && !failure) {
            failure = "Redis lost: " + reason;
        }
    });

    const SharedBindings shared({.releaseAfter = releaseAfter});
    std::size_t next = 0;
    std::size_t inFlight = 0;
    std::size_t copied = 0;
    std::size_t present = 0;
    std::size_t expired = 0;
    std::vector<std::string> conflicts;
    // Fills the window, and is called again by each reply. With 1000 bindings to copy, 512 are
    // sent at first and each reply then lets one more out. An expired binding is counted and
    // passed over without taking a place. After a failure nothing new is sent.
    std::function<void()> sendMore = [&] {
        while (!failure && inFlight < kInFlight && next < bindings.size()) {
            const DeskBinding& binding = bindings[next++];
            auto words = shared.copyCommand(binding, now);
            if (!words) {
                ++expired;
                continue;
            }
            ++inFlight;
            // The ID is copied into the handler, as the reply comes after this turn of the loop is
            // over.
            connection.command(std::move(*words), [&, deskId = binding.deskId](const RedisReply& reply) {
                --inFlight;
                // A reply that holds no number, such as an error, becomes -1 and so ends in the
                // default case.
                switch (reply.number().value_or(-1)) {
                    case 1:
                        ++copied;
                        break;
                    case 0:
                        ++present;
                        break;
                    case 2:
                        conflicts.push_back(deskId);
                        break;
                    default:
                        failure = "desk " + deskId + " not copied: " + reply.describe();
                }
                sendMore();
            });
        }
    };
    sendMore();
    // run_one() returns 0 once the io_context is stopped or out of work, so the loop can end with
    // copies still unanswered; the check below turns that into a failure.
    while (inFlight != 0 && io.run_one() != 0) {
    }
    if (inFlight != 0 && !failure) {
        failure = "copies left unanswered";
    }

    result.report = "bindings in " + file.string() + ": " + std::to_string(bindings.size()) +
                    "\ncopied to Redis at " + redisAddressText(redis) + ": " + std::to_string(copied) +
                    "\nalready in Redis: " + std::to_string(present) +
                    "\nexpired, not copied: " + std::to_string(expired) +
                    "\nbound to another key in Redis, left alone: " + std::to_string(conflicts.size()) + "\n";
    for (const std::string& deskId : conflicts) {
        result.report += "  " + deskId + "\n";
    }
    // A failure outranks conflicts in the exit code, but the counts reached so far are reported
    // either way.
    if (failure) {
        result.report += *failure + "\n";
        result.exitCode = kCopyFailed;
    } else {
        result.exitCode = conflicts.empty() ? kCopyDone : kCopyConflicts;
    }
    return result;
}

}  // namespace kelvor::signal
