#include "services/live_media_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QThreadPool>

#include <atomic>

namespace kelvor {

namespace {

struct Loaded {
    media::CreatePeer create = nullptr;
    media::WarmUp warmUp = nullptr;
    QString error;
};

Loaded& loaded() {
    static Loaded library = [] {
        Loaded result;
        QLibrary file(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kelvor_media")));
        // Never unloaded: GStreamer cannot be shut down and started again in one process.
        file.setLoadHints(QLibrary::PreventUnloadHint);
        if (!file.load()) {
            result.error = file.errorString();
            return result;
        }
        result.create = reinterpret_cast<media::CreatePeer>(file.resolve(media::kCreatePeerSymbol));
        result.warmUp = reinterpret_cast<media::WarmUp>(file.resolve(media::kWarmUpSymbol));
        if (result.create == nullptr || result.warmUp == nullptr) {
            result.create = nullptr;
            result.error = file.errorString();
        }
        return result;
    }();
    return library;
}

}  // namespace

std::unique_ptr<media::Peer> LiveMediaLibrary::createPeer(const media::PeerOptions& options,
                                                          media::PeerListener& listener, QString* error) {
    const Loaded& library = loaded();
    if (library.create == nullptr) {
        if (error != nullptr) {
            *error = library.error;
        }
        return nullptr;
    }
    return std::unique_ptr<media::Peer>(library.create(options, listener));
}

void LiveMediaLibrary::warmUp() {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) {
        return;
    }
    QThreadPool::globalInstance()->start([] {
        if (const Loaded& library = loaded(); library.warmUp != nullptr) {
            library.warmUp();
        }
    });
}

}  // namespace kelvor
