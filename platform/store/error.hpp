#pragma once
// Failures reported by the online store to the caller of an operation.

#include <functional>
#include <optional>
#include <string>

namespace qt::store {

enum class ErrorKind {
    refused,      // the write broke a rule or the tree's shape; nothing was changed
    unavailable,  // the server could not be reached; a write may or may not have been applied
    timeout,      // no answer within the client's timeout
    bad_data,     // the server returned something that is not a valid tree
    closed,       // the client was closed before the operation ran
};

struct Error {
    ErrorKind kind = ErrorKind::unavailable;
    std::string message;  // one line, never holds a password or raw outside input
};

const char* to_string(ErrorKind kind);

// Called once per write: nullopt on success.
using Completion = std::function<void(const std::optional<Error>&)>;

}  // namespace qt::store
