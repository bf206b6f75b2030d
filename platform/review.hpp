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

// Desktop flow: logs each step and, when the game's store page is set, opens it.
class DesktopReview : public ReviewService {
public:
    // `open` opens a web address (the platform's link opener).
    DesktopReview(std::function<void(const std::string&)> open, std::string store_page)
        : open_(std::move(open)), store_page_(std::move(store_page)) {}
    void request_review(std::function<void(std::optional<ReviewTicket>, const std::string& error)> done) override;
    void launch_review(const ReviewTicket& ticket, std::function<void()> done) override;
    void set_store_page(std::string address) { store_page_ = std::move(address); }
    int requests = 0, launches = 0;
    // For tests: the next requests report this error instead of a ticket.
    std::string fail_with;

private:
    std::function<void(const std::string&)> open_;
    std::string store_page_;
};

}  // namespace qt
