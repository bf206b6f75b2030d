/*
 * Changes the group key of one slot by comparing first and writing second, inside a transaction.
 * Registering and rolling over are the same operation with a different expected value: none for a
 * first registration, the full group's key for a roll-over. The comparison is made anew on each
 * run of the transaction function, and the completion reports either the candidate or the key the
 * last run found.
 */
#include "groups/group_register.hpp"

#include <memory>
#include <mutex>

#include "groups/group_view.hpp"
#include "platform/store/push_key.hpp"

namespace qt::groups {
namespace {

void compare_and_set(const store::Reference& slot, std::optional<std::string> expected, std::string candidate,
                     std::function<void(const RegisterOutcome&)> done) {
    // Refused before the store is touched: register_entry would read such a value back as no
    // entry, and the slot would look empty to the next client.
    if (!store::is_push_key(candidate)) {
        RegisterOutcome o;
        o.reason = "the new group key is not a push key";
        return done(o);
    }
    struct Shared {
        std::mutex mutex;
        RegisterStep last;
    };
    auto shared = std::make_shared<Shared>();
    slot.run_transaction(
        [shared, expected, candidate](const store::Snapshot& s) {
            RegisterStep step = plan_register(s, expected);
            {
                std::lock_guard lock(shared->mutex);
                shared->last = step;
            }
            return step.write ? store::TransactionStep::write(candidate) : store::TransactionStep::cancel();
        },
        [shared, candidate, done = std::move(done)](const store::TransactionResult& r) {
            RegisterOutcome o;
            RegisterStep last;
            {
                std::lock_guard lock(shared->mutex);
                last = shared->last;
            }
            if (r.error) {
                o.error = r.error;
                o.reason = r.error->message;
            } else if (r.committed) {
                o.group_key = candidate;
                o.wrote = true;
            } else {
                // Nothing was written, so the caller gets the key the last run found and `wrote`
                // stays false.
                o.group_key = last.current;
            }
            done(o);
        });
}

}  // namespace

// Compares two optionals, so none equals none and a first registration goes in. If the caller
// expects key A and the slot already holds B, they differ and B stands.
RegisterStep plan_register(const store::Snapshot& slot, const std::optional<std::string>& expected) {
    RegisterStep step;
    step.current = register_entry(slot);
    // A missing or damaged entry counts as empty: it names no group anybody can have joined.
    step.write = step.current == expected;
    return step;
}

void register_group(const store::Reference& slot, std::string candidate,
                    std::function<void(const RegisterOutcome&)> done) {
    compare_and_set(slot, std::nullopt, std::move(candidate), std::move(done));
}

void roll_over_group(const store::Reference& slot, std::string full_key, std::string candidate,
                     std::function<void(const RegisterOutcome&)> done) {
    compare_and_set(slot, std::move(full_key), std::move(candidate), std::move(done));
}

}  // namespace qt::groups
