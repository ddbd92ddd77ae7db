/*
 * Holds a run state as a kind plus a text, built through static factories because the constructor
 * is private. The failed factory takes a text, while the others store an empty one.
 */
#pragma once

#include <optional>
#include <string>

namespace meridel {

// The run state of one managed application, with the texts and symbols shown for it.
class ApplicationRuntimeStatus {
public:
    enum class Kind {
        failed,
        notRunning,
        runningManaged,
        runningNeedsRestart,
        quitting,
        launching,
        missing
    };

    static ApplicationRuntimeStatus failed(std::string message) {
        return {Kind::failed, std::move(message)};
    }
    static ApplicationRuntimeStatus notRunning() { return {Kind::notRunning, {}}; }
    static ApplicationRuntimeStatus runningManaged() { return {Kind::runningManaged, {}}; }
    static ApplicationRuntimeStatus runningNeedsRestart() {
        return {Kind::runningNeedsRestart, {}};
    }
    static ApplicationRuntimeStatus quitting() { return {Kind::quitting, {}}; }
    static ApplicationRuntimeStatus launching() { return {Kind::launching, {}}; }
    static ApplicationRuntimeStatus missing() { return {Kind::missing, {}}; }

    Kind kind() const { return kind_; }
    std::string title() const;
    const std::string& symbolName() const;
    bool isBusy() const { return kind_ == Kind::quitting || kind_ == Kind::launching; }
    // Quitting counts as both busy and running, launching as busy only, and failed, notRunning and
    // missing as neither.
    bool isRunning() const {
        return kind_ == Kind::runningManaged || kind_ == Kind::runningNeedsRestart ||
               kind_ == Kind::quitting;
    }
    // A failure with an empty text still gives a filled optional, so nullopt means "not failed"
    // rather than "no text".
    std::optional<std::string> failureMessage() const {
        return kind_ == Kind::failed ? std::optional(message_) : std::nullopt;
    }

    // Two failures with different texts are different states; for the other kinds the kind alone
    // decides.
    bool operator==(const ApplicationRuntimeStatus& other) const {
        return kind_ == other.kind_ && (kind_ != Kind::failed || message_ == other.message_);
    }

private:
    ApplicationRuntimeStatus(Kind kind, std::string message)
        : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace meridel
