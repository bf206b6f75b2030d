/*
 * Gives a read-only view of one node in a JSON tree. root_ shares ownership of the whole tree and
 * node_ points at the viewed value inside it, so going to a child copies the path but no JSON, and
 * a child stays usable after its parent snapshot is gone. A missing value is a null node_, which
 * the accessors test before they read.
 */
#include "platform/store/snapshot.hpp"

#include "platform/store/client.hpp"
#include "platform/store/reference.hpp"

namespace qt::store {

Snapshot::Snapshot(std::shared_ptr<Client> client, Path path, std::optional<nlohmann::json> value)
    : client_(std::move(client)), path_(std::move(path)) {
    // A JSON null counts as no value, leaving root_ and node_ null.
    if (value && !value->is_null()) {
        root_ = std::make_shared<const nlohmann::json>(std::move(*value));
        node_ = root_.get();
    }
}

Snapshot Snapshot::shared(std::shared_ptr<Client> client, Path path, std::shared_ptr<const nlohmann::json> value) {
    if (!value || value->is_null()) return Snapshot(std::move(client), std::move(path), std::nullopt);
    // Taken before the call, because `value` is moved from while the arguments are set up.
    const nlohmann::json* node = value.get();
    return Snapshot(std::move(client), std::move(path), std::move(value), node);
}

Snapshot::Snapshot(std::shared_ptr<Client> client, Path path, std::shared_ptr<const nlohmann::json> root,
                   const nlohmann::json* node)
    : client_(std::move(client)), path_(std::move(path)), root_(std::move(root)), node_(node) {}

std::int64_t Snapshot::child_count() const {
    // Only object members count: an array such as [1,2,3] gives 0, as do a plain value and a
    // missing node.
    return node_ && node_->is_object() ? static_cast<std::int64_t>(node_->size()) : 0;
}

bool Snapshot::has_children() const { return child_count() > 0; }

std::vector<Snapshot> Snapshot::children() const {
    std::vector<Snapshot> out;
    if (!node_ || !node_->is_object()) return out;
    out.reserve(node_->size());
    // nlohmann::json keeps object keys sorted as text, so "10" comes before "9".
    for (auto it = node_->begin(); it != node_->end(); ++it) {
        Path p = path_;
        p.push_back(it.key());
        out.push_back(Snapshot(client_, std::move(p), root_, &*it));
    }
    return out;
}

Snapshot Snapshot::child(std::string_view key) const {
    Path p = path_;
    p.emplace_back(key);
    if (node_ && node_->is_object()) {
        auto it = node_->find(std::string(key));
        if (it != node_->end()) return Snapshot(client_, std::move(p), root_, &*it);
    }
    // The path is still extended, so reference() on a missing child names the place where it would
    // be.
    return Snapshot(client_, std::move(p), nullptr, nullptr);
}

std::string Snapshot::value_text() const {
    if (!node_) return {};
    // Strings come back without quotes, so the text "5" and the number 5 look alike here, as do ""
    // and a missing node; raw_json tells them apart.
    if (node_->is_string()) return node_->get<std::string>();
    return node_->dump();
}

std::optional<std::string> Snapshot::raw_json() const {
    if (!node_) return std::nullopt;
    return node_->dump();
}

std::string Snapshot::key() const { return path_.empty() ? std::string() : path_.back(); }

Reference Snapshot::reference() const { return Reference(client_, path_); }

}  // namespace qt::store
