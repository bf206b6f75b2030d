/*
 * Logs and counts the steps of the desktop review flow, calling back before each request returns.
 */
#include "platform/review.hpp"

#include "platform/log.hpp"

namespace qt {

void DesktopReview::request_review(std::function<void(std::optional<ReviewTicket>, const std::string& error)> done) {
    ++requests;
    log::info("review: ticket requested");
    if (!done) return;
    // The ticket's id is the running request count, failures included: after one failed request
    // the next ticket is 2.
    if (!fail_with.empty()) done(std::nullopt, fail_with);
    else done(ReviewTicket{requests}, {});
}

void DesktopReview::launch_review(const ReviewTicket& ticket, std::function<void()> done) {
    ++launches;
    log::info("review: launched with ticket " + std::to_string(ticket.id));
    if (done) done();
}

}  // namespace qt
