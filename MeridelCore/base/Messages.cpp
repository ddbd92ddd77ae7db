/*
 * Holds one process-wide catalogue pointer, looks texts up through it and fills in their
 * arguments. The catalogue is not owned here; without one, or without an entry, translate hands
 * back the source pointer itself.
 */
#include "base/Messages.h"

#include <atomic>

namespace meridel {

namespace {

std::atomic<const MessageCatalogue*> currentCatalogue{nullptr};

} // namespace

void setMessageCatalogue(const MessageCatalogue* catalogue) {
    // Release pairs with the acquire in messageCatalogue: a thread that sees the pointer also sees
    // the catalogue fully built.
    currentCatalogue.store(catalogue, std::memory_order_release);
}

const MessageCatalogue* messageCatalogue() {
    return currentCatalogue.load(std::memory_order_acquire);
}

const char* translate(const char* context, const char* source) {
    const auto* catalogue = messageCatalogue();
    if (!catalogue)
        return source;
    const char* translation = catalogue->find(context, source);
    return translation ? translation : source;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' &&
            pattern[at + 1] <= '9') {
            // Only one digit is read, so "%12" with the argument "a" gives "a2". An index out of
            // range falls through, and the "%" is copied like any other character.
            const auto index = static_cast<std::size_t>(pattern[at + 1] - '1');
            if (index < arguments.size()) {
                text += *(arguments.begin() + index);
                ++at;
                continue;
            }
        }
        text += c;
    }
    return text;
}

std::string fill(const Message& message, std::initializer_list<std::string_view> arguments) {
    return fill(std::string_view(message.c_str()), arguments);
}

} // namespace meridel
