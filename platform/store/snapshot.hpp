#pragma once
// A snapshot: the value of one node of the store at one moment, as an immutable JSON subtree plus
// its path. Copies share the subtree.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/store/error.hpp"
#include "platform/store/path.hpp"

namespace qt::store {

class Client;
class Reference;

class Snapshot {
public:
    Snapshot() = default;
    // `value` is nullopt when the node does not exist.
    Snapshot(std::shared_ptr<Client> client, Path path, std::optional<nlohmann::json> value);
    // Over a value that others hold too and nobody changes (null: the node does not exist).
    static Snapshot shared(std::shared_ptr<Client> client, Path path, std::shared_ptr<const nlohmann::json> value);

    bool exists() const { return node_ != nullptr; }
    std::int64_t child_count() const;
    bool has_children() const;
    // In key order (byte order of the keys, so push keys list in creation order).
    std::vector<Snapshot> children() const;
    // Empty (not existing) when there is no such child.
    Snapshot child(std::string_view key) const;
    // Strings as they are, numbers in decimal, booleans "true"/"false", objects as JSON text;
    // "" when missing.
    std::string value_text() const;
    // Compact JSON text; nullopt when missing.
    std::optional<std::string> raw_json() const;
    // The last key of the path; "" for the root.
    std::string key() const;
    const Path& path() const { return path_; }
    Reference reference() const;
    // nullptr when missing.
    const nlohmann::json* json() const { return node_; }

private:
    Snapshot(std::shared_ptr<Client> client, Path path, std::shared_ptr<const nlohmann::json> root,
             const nlohmann::json* node);

    std::shared_ptr<Client> client_;
    Path path_;
    std::shared_ptr<const nlohmann::json> root_;  // keeps node_ alive
    const nlohmann::json* node_ = nullptr;
};

// The outcome of a read, and of each listener call.
struct SnapshotResult {
    Snapshot snapshot;
    std::optional<Error> error;
    bool ok() const { return !error.has_value(); }
};

}  // namespace qt::store
