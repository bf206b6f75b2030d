#pragma once
// The game's one connection to the online store, held for the engine: game_store(engine) (the
// engine's service<GameStore>()). The game's client delivers listener calls and completions on the
// engine's main queue, so store results reach components inside the frame loop, on the main thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/store/client.hpp"
#include "platform/store/reference.hpp"
#include "platform/store/rules.hpp"

namespace qt {

class Engine;

// Where the store is, from the game's --store option.
struct StoreAddress {
    enum class Kind { embedded, redis };
    Kind kind = Kind::embedded;
    std::string url = "embedded";  // "embedded", "redis://HOST:PORT" or "redis-cluster://HOST:PORT,..."
};

// "embedded", "redis://HOST:PORT" or "redis-cluster://HOST:PORT[,HOST:PORT...]" (ports 1 to 65535); throws std::invalid_argument with a message
// that says what is wrong.
StoreAddress parse_store_address(std::string_view text);

class GameStore {
  public:
    explicit GameStore(Engine& engine) : engine_(engine) {}
    ~GameStore() { close(); }
    GameStore(const GameStore&) = delete;
    GameStore& operator=(const GameStore&) = delete;

    // The options of the game's client: listener calls and completions on the engine's main
    // queue, `rules` checked on every write.
    store::ClientOptions client_options(std::shared_ptr<const store::Rules> rules) const;

    // Opens the game's client at `address` with client_options(rules). The embedded store keeps its
    // tree in `embedded_file` (empty: in memory only); a file that does not hold a valid tree is
    // moved aside to FILE.damaged (logged) and a fresh tree is started (in memory when the file
    // cannot be moved). A Redis server is reached
    // lazily: an unreachable one makes operations fail with their errors, not this call.
    void open(const StoreAddress& address, std::shared_ptr<const store::Rules> rules,
              const std::filesystem::path& embedded_file = {});
    // Uses a client opened elsewhere, closing the one held before (tests: several sessions on one
    // embedded database, each client with its own session's main queue).
    void use(std::shared_ptr<store::Client> client);

    bool is_open() const { return client_ != nullptr; }
    // Null until opened.
    const std::shared_ptr<store::Client>& client() const { return client_; }
    // The root of the tree. Until opened, a reference that is not valid() and must not be used.
    store::Reference root() const;

    void close();

  private:
    Engine& engine_;
    std::shared_ptr<store::Client> client_;
};

GameStore& game_store(Engine& engine);

}  // namespace qt
