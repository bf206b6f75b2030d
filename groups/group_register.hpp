#pragma once
// The register of the day's groups (Secretary / period / slot code: the group key serving the
// slot), changed only by compare-and-set transactions on the slot's node. The first client to
// find a slot empty registers a group; the first to find its group full rolls it over to a new
// one; a client that loses either race takes the key that won, so no two clients ever leave a
// group registered by one of them orphaned.

#include <functional>
#include <optional>
#include <string>

#include "platform/store/error.hpp"
#include "platform/store/reference.hpp"

namespace qt::groups {

struct RegisterOutcome {
    std::optional<std::string> group_key;  // the key the slot names now; nullopt on failure
    bool wrote = false;                    // this call's key went in
    std::optional<store::Error> error;
    std::string reason;
};

// What a slot's node should hold next. `expected` is the key the caller saw full (nullopt: it saw
// none, or an entry that is not a push key). The candidate goes in only while the slot still holds
// what the caller saw; otherwise the current valid entry stands.
struct RegisterStep {
    std::optional<std::string> current;  // the slot's valid entry now
    bool write = false;
};
RegisterStep plan_register(const store::Snapshot& slot, const std::optional<std::string>& expected);

// Registers `candidate` (a new push key) unless the slot already names a group.
void register_group(const store::Reference& slot, std::string candidate,
                    std::function<void(const RegisterOutcome&)> done);

// Replaces `full_key` with `candidate` unless another client has already replaced it, in which
// case the slot's current key is reported and nothing is written.
void roll_over_group(const store::Reference& slot, std::string full_key, std::string candidate,
                     std::function<void(const RegisterOutcome&)> done);

}  // namespace qt::groups
