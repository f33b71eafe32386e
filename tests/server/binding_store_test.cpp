#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "binding_store.h"

using kelvor::signal::BindingStore;
using kelvor::signal::DeskBinding;
using kelvor::signal::WallTime;
using std::chrono::days;

namespace {

const WallTime kNow = WallTime{} + days{20000};
const std::string kKey(32, 'k');

// A data folder of its own, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("binding-store-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::unique_ptr<BindingStore> openIn(const TemporaryFolder& folder) {
    std::string error;
    auto store = BindingStore::open(folder.path(), error);
    EXPECT_TRUE(store) << error;
    return store;
}

std::optional<DeskBinding> lookUp(BindingStore& store, const std::string& deskId) {
    std::optional<DeskBinding> binding;
    EXPECT_TRUE(store.find(deskId, binding));
    return binding;
}

// Lookups see a binding from the moment it is saved, whether it waits, is being written or is
// written; and the file keeps it for the next start.
TEST(BindingStore, ABindingIsFoundFromItsSaveOnAndAfterARestart) {
    TemporaryFolder folder;
    {
        auto store = openIn(folder);
        EXPECT_FALSE(lookUp(*store, "100000001"));
        for (int index = 0; index < 2000; ++index) {
            const std::string deskId = std::to_string(100000000 + index);
            store->save({deskId, kKey, kNow, kNow + std::chrono::seconds{index}});
            // Read back at once, while earlier ones are on their way to the file.
            const auto found = lookUp(*store, deskId);
            ASSERT_TRUE(found) << index;
            ASSERT_EQ(found->lastSeen, kNow + std::chrono::seconds{index});
        }
        store->save({"100000001", kKey, kNow, kNow + days{1}});
        EXPECT_EQ(lookUp(*store, "100000001")->lastSeen, kNow + days{1});
        EXPECT_EQ(store->close(), std::size_t{0});
    }
    auto reopened = openIn(folder);
    const auto binding = lookUp(*reopened, "100000001");
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->publicKey, kKey);
    EXPECT_EQ(binding->firstSeen, kNow);
    EXPECT_EQ(binding->lastSeen, kNow + days{1});
    EXPECT_TRUE(lookUp(*reopened, "100001999"));
    EXPECT_FALSE(lookUp(*reopened, "100002000"));
    EXPECT_FALSE(reopened->isFailing());
}

// Past several slices, with a row each side of the cutoff in every one.
TEST(BindingStore, ReleaseDropsExactlyTheBindingsUnseenSinceTheCutoff) {
    TemporaryFolder folder;
    {
        auto store = openIn(folder);
        for (int index = 0; index < 5000; ++index) {
            const WallTime lastSeen = index % 2 == 0 ? kNow - std::chrono::seconds{1} : kNow;
            store->save({std::to_string(100000000 + index), kKey, lastSeen, lastSeen});
        }
        store->close();
    }
    auto store = openIn(folder);
    store->releaseUnseenSince(kNow);
    // Released on the writer's thread: a restart waits for it.
    store->save({"999999999", kKey, kNow, kNow});
    for (int wait = 0; wait < 500 && lookUp(*store, "100004998"); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    for (int index = 0; index < 5000; ++index) {
        ASSERT_EQ(lookUp(*store, std::to_string(100000000 + index)).has_value(), index % 2 == 1) << index;
    }
    EXPECT_TRUE(lookUp(*store, "999999999"));
}

// The attack: a full disk. Writes fail past a file-size limit, the store says so until one
// succeeds, and what it could not write at the end is counted as lost.
TEST(BindingStore, AFailingWriteIsReportedAndCountedAtTheClose) {
    TemporaryFolder folder;
    openIn(folder)->close();
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
    rlimit tight = before;
    tight.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    auto store = openIn(folder);
    store->save({"100000001", kKey, kNow, kNow});
    store->save({"100000002", kKey, kNow, kNow});
    for (int wait = 0; wait < 500 && !store->isFailing(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_TRUE(store->isFailing());
    // Not written, still found.
    EXPECT_TRUE(lookUp(*store, "100000002"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    for (int wait = 0; wait < 500 && store->isFailing(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_FALSE(store->isFailing());

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    store->save({"100000003", kKey, kNow, kNow});
    const std::size_t lost = store->close();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(lost, std::size_t{1});
}

}  // namespace
