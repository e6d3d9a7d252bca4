#include "platform/resolver.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTimer>
#include <arpa/inet.h>
#include <unordered_map>

namespace platform {

namespace {

// Qt's host lookup, delivering on the event loop. A numeric address needs no lookup
// (Qt would look its name up in reverse), so it comes back from a zero timer.
class SystemResolver : public Resolver {
public:
    int Lookup(const std::string& host, Done done) override {
        const int id = ++lastId_;
        pending_.emplace(id, std::move(done));
        if (IsNumeric(host)) {
            QTimer::singleShot(0, &context_, [this, id, host] { Finish(id, {host}, {}); });
            return id;
        }
        qtIds_[id] = QHostInfo::lookupHost(
            QString::fromStdString(host), &context_, [this, id](const QHostInfo& info) {
                qtIds_.erase(id);
                std::vector<std::string> addresses;
                for (const QHostAddress& a : info.addresses())
                    addresses.push_back(a.toString().toStdString());
                std::string error;
                if (info.error() != QHostInfo::NoError || addresses.empty())
                    error = info.errorString().toStdString();
                Finish(id, error.empty() ? std::move(addresses) : std::vector<std::string>{},
                       error);
            });
        return id;
    }

    void Cancel(int id) override {
        pending_.erase(id);
        if (const auto qt = qtIds_.find(id); qt != qtIds_.end()) {
            QHostInfo::abortHostLookup(qt->second);
            qtIds_.erase(qt);
        }
    }

private:
    static bool IsNumeric(const std::string& host) {
        unsigned char buffer[16];
        return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
               inet_pton(AF_INET6, host.c_str(), buffer) == 1;
    }

    void Finish(int id, std::vector<std::string> addresses, const std::string& error) {
        const auto it = pending_.find(id);
        if (it == pending_.end()) return; // cancelled
        Done done = std::move(it->second);
        pending_.erase(it);
        done(std::move(addresses), error);
    }

    QObject context_;
    int lastId_ = 0;
    std::unordered_map<int, Done> pending_;
    std::unordered_map<int, int> qtIds_;
};

Resolver* current = nullptr;

} // namespace

void SetResolver(Resolver* resolver) {
    current = resolver;
}

Resolver& CurrentResolver() {
    static SystemResolver system;
    return current != nullptr ? *current : system;
}

} // namespace platform
