#pragma once
// The Redis store: the same tree on a redis-server 7, shared by every copy of the game. Each client
// has one command connection (its own thread, calls in order, each with the client's timeout) and,
// once it has a listener, one subscriber connection for change notices. Both reconnect with backoff
// when the server goes away; listeners are then subscribed again and get their current snapshot.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/client.hpp"

namespace qt::store {

struct RedisAddress {
    std::string host;
    int port = 6379;
    // redis-cluster://: every node the address names (host and port are the first); empty for
    // one server.
    std::vector<RedisAddress> cluster_nodes;
};

// "redis-cluster://HOST:PORT[,HOST:PORT...]": the nodes to learn the cluster's slot map from
// (any reachable one will do). Throws std::invalid_argument, as parse_redis_url.
RedisAddress parse_cluster_url(std::string_view url);

// "redis://HOST:PORT" (port optional). A URL with a user or password part is refused, so a secret
// never travels in a text that may be logged: the password comes from the options or
// $QT_STORE_PASSWORD. Throws std::invalid_argument.
RedisAddress parse_redis_url(std::string_view url);

std::shared_ptr<Client> connect_redis(std::string_view url, ClientOptions options);

}  // namespace qt::store
