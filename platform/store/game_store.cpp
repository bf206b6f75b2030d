/*
 * Chooses the store the game plays on and holds its client. parse_store_address checks the option
 * text; open() tries Redis if asked, then the embedded file, and at last an empty tree after
 * moving a damaged file aside. Each client that opens is installed by use(), and root() hands out
 * references from it until close().
 */
#include "platform/store/game_store.hpp"

#include <stdexcept>
#include <system_error>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/store/embedded_store.hpp"
#include "platform/store/redis_store.hpp"

namespace qt {

namespace fs = std::filesystem;

StoreAddress parse_store_address(std::string_view text) {
    if (text == "embedded") return {};
    if (text.starts_with("redis://")) {
        try {
            const store::RedisAddress a = store::parse_redis_url(text);
            // The address is rebuilt from host and port alone, so anything else in the text stays
            // out of it; open() writes this address to the log.
            return {StoreAddress::Kind::redis, "redis://" + a.host + ":" + std::to_string(a.port)};
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("--store: ") + e.what());
        }
    }
    if (text.starts_with("redis-cluster://")) {
        try {
            const store::RedisAddress a = store::parse_cluster_url(text);
            std::string url = "redis-cluster://";
            for (std::size_t i = 0; i < a.cluster_nodes.size(); ++i)
                url += (i ? "," : "") + a.cluster_nodes[i].host + ":" + std::to_string(a.cluster_nodes[i].port);
            return {StoreAddress::Kind::redis, url};
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("--store: ") + e.what());
        }
    }
    throw std::invalid_argument("--store: embedded, redis://HOST:PORT or redis-cluster://HOST:PORT[,HOST:PORT...], not \"" +
                                std::string(text) + "\"");
}

store::ClientOptions GameStore::client_options(std::shared_ptr<const store::Rules> rules) const {
    store::ClientOptions o;
    // The client gets only a pointer to the queue, so the engine has to outlive it.
    o.main_queue = &engine_.main_queue();
    o.completions_on_main_queue = true;
    o.rules = std::move(rules);
    return o;
}

void GameStore::open(const StoreAddress& address, std::shared_ptr<const store::Rules> rules,
                     const fs::path& embedded_file) {
    store::ClientOptions o = client_options(rules);
    if (address.kind == StoreAddress::Kind::redis) {
        try {
            // Only std::invalid_argument leads to the embedded store; other exceptions reach the
            // caller of open().
            use(store::connect(address.url, o));
            log::info("store: " + address.url);
            return;
        } catch (const std::invalid_argument& e) {
            // A bad store setting from the environment ($QT_STORE_WAIT_REPLICAS, ...) must not
            // keep the game from starting: it says so and plays on the embedded store.
            log::error(std::string("store: ") + e.what() + "; the embedded store is used instead");
        }
    }
    o.data_file = embedded_file.string();
    try {
        use(store::EmbeddedDatabase::shared(o.data_file, rules)->connect(o));
        return;
    } catch (const std::runtime_error& e) {
        log::error(std::string("store: the embedded store's file is damaged (") + e.what() + ")");
    }
    // A damaged file must not keep the game from starting; it is kept for a look, and the tree
    // starts afresh (in memory only when the file cannot even be moved).
    std::error_code ec;
    fs::path aside = fs::path(embedded_file) += ".damaged";
    // The first free name is taken, so earlier damaged files are kept: x.damaged, then
    // x.damaged-2, x.damaged-3.
    for (int n = 2; fs::exists(aside, ec); ++n) aside = fs::path(embedded_file) += ".damaged-" + std::to_string(n);
    fs::rename(embedded_file, aside, ec);
    if (ec) {
        log::error("store: cannot move the damaged file aside (" + ec.message() +
                   "); the store is kept in memory");
        // An empty name selects the in-memory database.
        o.data_file.clear();
    } else {
        log::warn("store: the damaged file is kept as " + aside.string());
    }
    // The failed attempt left no live database under this name, so shared() builds a new one. With
    // the file moved away, it starts empty.
    use(store::EmbeddedDatabase::shared(o.data_file, rules)->connect(o));
}

void GameStore::use(std::shared_ptr<store::Client> client) {
    // Without the second test, installing the current client again would close it.
    if (client_ && client_ != client) client_->close();
    client_ = std::move(client);
}

store::Reference GameStore::root() const {
    return client_ ? client_->root() : store::Reference();
}

void GameStore::close() {
    // Closed explicitly, because others may still hold the client after the reset.
    if (client_) client_->close();
    client_.reset();
}

GameStore& game_store(Engine& engine) {
    return engine.service<GameStore>();
}

}  // namespace qt
