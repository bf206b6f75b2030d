/*
 * Turns operations on a node into calls on the client, passing along the path this reference
 * holds. Navigation copies the path and shares the client, so it never changes the reference it
 * starts from. Each form of write wraps its value in a WriteValue for client_->write; only JSON
 * text that fails to parse is answered here instead.
 */
#include "platform/store/reference.hpp"

#include "platform/store/json_text.hpp"

#include "platform/store/client.hpp"
#include "platform/store/push_key.hpp"

namespace qt::store {
namespace {

// Calling an empty std::function throws std::bad_function_call, so a write without a completion
// gets one that does nothing.
Completion or_nothing(Completion done) {
    return done ? std::move(done) : Completion([](const std::optional<Error>&) {});
}

}  // namespace

Reference::Reference(std::shared_ptr<Client> client, Path path) : client_(std::move(client)), path_(std::move(path)) {}

Reference Reference::child(std::string_view key) const {
    Path p = path_;
    p.emplace_back(key);
    return Reference(client_, std::move(p));
}

Reference Reference::parent() const {
    Path p = path_;
    // The root is its own parent.
    if (!p.empty()) p.pop_back();
    return Reference(client_, std::move(p));
}

Reference Reference::root() const { return Reference(client_, {}); }

Reference Reference::push() const { return child(make_push_key()); }

std::string Reference::key() const { return path_.empty() ? std::string() : path_.back(); }

void Reference::set_value(std::string_view text, Completion done) const {
    // The text becomes a JSON string and is not parsed: the characters 12 are written as "12", not
    // as a number.
    client_->write(path_, WriteValue{nlohmann::json(std::string(text))}, or_nothing(std::move(done)));
}

void Reference::set_value(std::int32_t number, Completion done) const {
    client_->write(path_, WriteValue{nlohmann::json(number)}, or_nothing(std::move(done)));
}

void Reference::set_value(ServerTime, Completion done) const {
    // A positive fixed time from the options goes out as an ordinary number with the flag false.
    // Otherwise the value is null and the true flag asks for the server's clock.
    if (const std::int64_t fixed = client_ ? client_->options().fixed_server_time_ms : 0; fixed > 0) {
        client_->write(path_, WriteValue{fixed, false}, or_nothing(std::move(done)));
        return;
    }
    client_->write(path_, WriteValue{nullptr, true}, or_nothing(std::move(done)));
}

void Reference::set_raw_json(std::string_view json_text, Completion done) const {
    // Measured and scanned before decoding: a refused text costs no parse.
    std::string why;
    auto value = parse_capped(json_text, kMaxWriteBytes, &why);
    if (!value) {
        // The completion runs on the calling thread, before set_raw_json returns, and nothing is
        // written.
        or_nothing(std::move(done))(Error{ErrorKind::refused, "value refused: " + why});
        return;
    }
    client_->write(path_, WriteValue{std::move(*value)}, or_nothing(std::move(done)));
}

void Reference::set_json(nlohmann::json value, Completion done) const {
    client_->write(path_, WriteValue{std::move(value)}, or_nothing(std::move(done)));
}

void Reference::get(ReadCallback done) const { client_->read(path_, std::move(done)); }

ListenerId Reference::add_value_listener(ValueHandler handler) const { return client_->listen(path_, std::move(handler)); }

void Reference::remove_value_listener(ListenerId id) const { client_->unlisten(path_, id); }

void Reference::run_transaction(TransactionFn fn, TransactionCallback done) const {
    client_->transaction(path_, std::move(fn), done ? std::move(done) : TransactionCallback([](const TransactionResult&) {}));
}

}  // namespace qt::store
