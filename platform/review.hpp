#pragma once
// The store's in-app review flow: ask for a review ticket, then launch the review with it. Both
// steps report asynchronously on the main loop (the desktop flow reports at once).

#include <functional>
#include <optional>
#include <string>

namespace qt {

struct ReviewTicket {
    int id = 0;
};

class ReviewService {
public:
    virtual ~ReviewService() = default;
    // `done` gets a ticket, or nullopt and the error's text.
    virtual void request_review(std::function<void(std::optional<ReviewTicket>, const std::string& error)> done) = 0;
    // `done` is told when the flow has ended; whether the player rated is never reported.
    virtual void launch_review(const ReviewTicket& ticket, std::function<void()> done) = 0;
};

// Desktop flow. On a phone the review is a small panel inside the app that the store may or may
// not show; the desktop has no such panel, so each step is logged and counted and nothing opens
// (a player leaving the game must not find a browser in front of them).
class DesktopReview : public ReviewService {
public:
    void request_review(std::function<void(std::optional<ReviewTicket>, const std::string& error)> done) override;
    void launch_review(const ReviewTicket& ticket, std::function<void()> done) override;
    int requests = 0, launches = 0;
    // For tests: the next requests report this error instead of a ticket.
    std::string fail_with;
};

}  // namespace qt
