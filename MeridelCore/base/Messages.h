#pragma once

// The texts the user reads are written in Chinese in the sources, each with the context it
// belongs to, and looked up at the moment they are shown in the catalogue of the user's language
// that the program sets at start. Without a catalogue (a Chinese locale, the tests of the core)
// every text shows as written.
//
// A text is marked with MERIDEL_TEXT("Context", "源文本") so that the translation tools find it
// (scripts/translations); a text with arguments names them %1 … %9 and is filled by fill().

#include <initializer_list>
#include <string>
#include <string_view>

namespace meridel {

// Where translations come from: the program's translator, or a table built into a tool.
// Lookups may come from any thread.
class MessageCatalogue {
public:
    virtual ~MessageCatalogue() = default;
    // The translation of `source` in `context` as UTF-8, valid while the catalogue lives; null
    // where the catalogue has none.
    virtual const char* find(const char* context, const char* source) const = 0;
};

// Sets the catalogue every later lookup uses, or none for the texts as written. Set at start
// before other threads run; the catalogue must outlive every lookup.
void setMessageCatalogue(const MessageCatalogue* catalogue);
const MessageCatalogue* messageCatalogue();

// `source` in the user's language.
const char* translate(const char* context, const char* source);

// A text as written, and its context; translated where it is used, so that a text kept in a
// constant follows the catalogue set later.
struct Message {
    const char* context;
    const char* source;

    const char* c_str() const { return translate(context, source); }
    std::string str() const { return c_str(); }
    operator std::string() const { return c_str(); }
};

// `pattern` with %1 … %9 replaced by the arguments in one pass, so that an argument holding
// "%2" stays as it is; a number without its argument, and "%%" or a lone "%", are kept.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> arguments);
std::string fill(const Message& message, std::initializer_list<std::string_view> arguments);

} // namespace meridel

#define MERIDEL_TEXT(context, source) (::meridel::Message{context, source})
