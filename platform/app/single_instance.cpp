#include "platform/app/single_instance.h"

#include "platform/app/app_links.h"
#include "platform/secure/crypto.h"
#include "platform/store/folders.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <thread>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace talvo::platform {
namespace {

// A folder of this user that nobody else may enter (not a symlink to one).
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// How long a forwarding start may take to send its links.
constexpr int kConnectionTimeoutMs = 5000;

}  // namespace

struct SingleInstance::Impl {
    std::filesystem::path path;
    std::unique_ptr<QLocalServer> server;
    std::function<void(const std::string&)> onLink;
    std::function<void()> onActivate;

    QString name() const { return QString::fromStdString(path.string()); }

    void accept() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            struct Message {
                std::string bytes;
                bool dropped = false;
            };
            auto message = std::make_shared<Message>();
            // Reads what has come; too much for a few links drops all of it.
            auto take = [socket, message] {
                const QByteArray bytes = socket->readAll();
                if (message->dropped) return;
                if (message->bytes.size() + static_cast<std::size_t>(bytes.size()) > maxMessageBytes) {
                    message->dropped = true;
                    message->bytes.clear();
                    return;
                }
                message->bytes.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, message, take] {
                take();
                if (message->dropped) socket->abort();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, message, take] {
                socket->deleteLater();
                take();
                if (!message->dropped) deliver(message->bytes);
            });
            // A peer that connects and never finishes must not hold the socket open;
            // what it sent so far may end in the middle of a link.
            QPointer<QLocalSocket> guarded(socket);
            QTimer::singleShot(kConnectionTimeoutMs, socket, [guarded, message] {
                if (!guarded) return;
                message->dropped = true;
                guarded->abort();
            });
        }
    }

    // Only what a forwarding start writes counts: one or more app links, each ending in
    // a line break. Anything else (an empty connection, junk, a message cut short) is
    // ignored whole and does not bring the window forward.
    void deliver(const std::string& message) {
        std::vector<std::string> links;
        for (std::size_t start = 0; start < message.size();) {
            const std::size_t end = message.find('\n', start);
            if (end == std::string::npos) return;
            std::string line = message.substr(start, end - start);
            if (!isAppLink(line)) return;
            links.push_back(std::move(line));
            start = end + 1;
        }
        if (links.empty()) return;
        if (onActivate) onActivate();
        for (const std::string& link : links)
            if (onLink) onLink(link);
    }
};

std::optional<std::filesystem::path> SingleInstance::defaultSocketPath() {
    // One socket per profile; the name stays short whatever the folder's length.
    const auto digest = sha256(configurationDirectory().lexically_normal().string());
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "talvochat-";
    for (std::size_t i = 0; i < 8; ++i) {
        name.push_back(hex[digest[i] >> 4]);
        name.push_back(hex[digest[i] & 15]);
    }
    name += ".socket";
    const auto fits = [](const std::filesystem::path& p) { return p.string().size() < sizeof(sockaddr_un{}.sun_path); };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        if (!isPrivateFolder(runtime)) return std::nullopt;
        const std::filesystem::path path = std::filesystem::path(runtime) / name;
        return fits(path) ? std::optional(path) : std::nullopt;
    }
    // Without a runtime folder (a bare session, a plain ssh login) a folder of our own in
    // the temporary folder takes its place, so a later start still finds the running one.
    const std::string own = "talvochat-" + std::to_string(::getuid());
    std::filesystem::path folder = temporaryDirectory() / own;
    if (!fits(folder / name)) folder = std::filesystem::path("/tmp") / own;  // a long $TMPDIR
    ::mkdir(folder.c_str(), 0700);
    // One made by someone else, or left open to others, could hold their socket.
    if (!isPrivateFolder(folder)) return std::nullopt;
    return folder / name;
}

SingleInstance::SingleInstance(std::filesystem::path socketPath) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(socketPath);
}

SingleInstance::~SingleInstance() {
    if (!impl_->server) return;
    // Connections still open when the app quits are dropped unheard: closing them must not
    // hand their links to a window that is already gone.
    impl_->onLink = nullptr;
    impl_->onActivate = nullptr;
    for (QLocalSocket* socket : impl_->server->findChildren<QLocalSocket*>()) QObject::disconnect(socket, nullptr, nullptr, nullptr);
    impl_->server->close();  // also removes the socket file
}

bool SingleInstance::forward(const std::vector<std::string>& links, std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(impl_->name());
    if (!socket.waitForConnected(static_cast<int>(timeout.count()))) return false;
    std::string message;
    for (const std::string& link : links)
        if (isAppLink(link) && message.size() + link.size() + 1 <= maxMessageBytes) message += link + "\n";
    if (!message.empty()) {
        socket.write(message.data(), static_cast<qint64>(message.size()));
        if (!socket.waitForBytesWritten(static_cast<int>(timeout.count()))) return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(static_cast<int>(timeout.count()));
    return true;
}

bool SingleInstance::forwardPatiently(const std::vector<std::string>& links, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (forward(links, std::chrono::milliseconds(500))) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool SingleInstance::listen(std::function<void(const std::string&)> onLink, std::function<void()> onActivate) {
    impl_->onLink = std::move(onLink);
    impl_->onActivate = std::move(onActivate);
    impl_->server = std::make_unique<QLocalServer>();
    impl_->server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(impl_->server.get(), &QLocalServer::newConnection, impl_->server.get(), [this] { impl_->accept(); });
    {
        // Listening would replace the socket of an instance that still runs (Qt binds
        // elsewhere and renames over it), so ask first.
        QLocalSocket probe;
        probe.connectToServer(impl_->name());
        if (probe.waitForConnected(500)) return false;
    }
    // Nobody answers on a socket left there: an instance ended without removing it.
    QLocalServer::removeServer(impl_->name());
    return impl_->server->listen(impl_->name());
}

}  // namespace talvo::platform
