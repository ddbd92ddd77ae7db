// The names the command line calls Meridel by (base/BusInterface.h) are those of the interface
// the program serves, read from its file, data/com.meridel.Meridel.xml.
#include <fstream>
#include <glib.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/BusInterface.h"

namespace meridel::testing {
namespace {

// What an introspection file declares: each interface's members and the errors its methods
// name in their "com.meridel.Meridel.Errors" annotation.
struct Declared {
    std::set<std::string> interfaces;
    // Members are pooled over the interfaces of the file, so nothing here records which interface
    // a name came from.
    std::set<std::string> methods;
    std::set<std::string> properties;
    std::set<std::string> signalNames;
    std::set<std::string> errors;
    // While an element is being opened, the last entry is its parent; after a well-formed file the
    // vector is empty again.
    std::vector<std::string> elements; // the open elements, outermost first
};

// The two arrays run in parallel and only `names` is tested for the terminating null, so both
// pointers must advance together. An absent attribute gives "" rather than null, which lets
// callers build a std::string from the result.
const char* attribute(const char** names, const char** values, std::string_view wanted) {
    for (; *names; ++names, ++values)
        if (wanted == *names)
            return *values;
    return "";
}

// The parent decides what counts: a method, property or signal is taken only directly inside an
// interface, and the errors annotation only directly inside a method. With "node", "interface",
// "method" open, an "arg" matches no branch and is merely pushed.
void openElement(GMarkupParseContext*, const char* element, const char** names, const char** values,
                 gpointer data, GError**) {
    auto& declared = *static_cast<Declared*>(data);
    const std::string name = attribute(names, values, "name");
    const std::string parent = declared.elements.empty() ? "" : declared.elements.back();
    const std::string_view kind = element;
    if (kind == "interface")
        declared.interfaces.insert(name);
    else if (parent == "interface" && kind == "method")
        declared.methods.insert(name);
    else if (parent == "interface" && kind == "property")
        declared.properties.insert(name);
    else if (parent == "interface" && kind == "signal")
        declared.signalNames.insert(name);
    else if (parent == "method" && kind == "annotation" && name == "com.meridel.Meridel.Errors") {
        // The value is split at whitespace, so "a.X  a.Y" yields two names and a missing value
        // none. An error named by several methods is kept once.
        std::istringstream errors(attribute(names, values, "value"));
        for (std::string error; errors >> error;)
            declared.errors.insert(error);
    }
    // Pushed for unrecognized elements too, because closeElement pops for every end, and only
    // after the parent has been read.
    declared.elements.emplace_back(kind);
}

void closeElement(GMarkupParseContext*, const char*, gpointer data, GError**) {
    static_cast<Declared*>(data)->elements.pop_back();
}

// `failure` is written only when something goes wrong, so the caller must pass it empty. The
// result may then be partly filled.
Declared readInterfaceFile(const char* path, std::string& failure) {
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The parse context keeps this object's address, so it must outlive the parsing below.
    Declared declared;
    GMarkupParser parser{};
    parser.start_element = openElement;
    parser.end_element = closeElement;
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &declared, nullptr);
    GError* error = nullptr;
    // A file that cannot be opened and an empty one both end up here.
    if (text.empty())
        failure = std::string("cannot read ") + path;
    else if (!g_markup_parse_context_parse(context, text.data(), gssize(text.size()), &error) ||
             !g_markup_parse_context_end_parse(context, &error))
        failure = error->message;
    g_clear_error(&error);
    g_markup_parse_context_free(context);
    return declared;
}

TEST(BusInterface, TheNamesAreThoseOfTheInterfaceFile) {
    std::string failure;
    const Declared declared = readInterfaceFile(MERIDEL_BUS_INTERFACE_FILE, failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(declared.interfaces, std::set<std::string>{bus::kInterface});
    EXPECT_EQ(declared.methods,
              (std::set<std::string>{bus::kList, bus::kLaunch, bus::kStart, bus::kRemoveRoutes,
                                     bus::kShowWindow, bus::kSetTakeoverEnabled}));
    EXPECT_EQ(declared.properties, std::set<std::string>{bus::kTakeoverEnabled});
    EXPECT_EQ(declared.signalNames, std::set<std::string>{bus::kStatesChanged});
    EXPECT_EQ(declared.errors,
              (std::set<std::string>{bus::kUnknownApplication, bus::kAmbiguousApplication,
                                     bus::kLaunchFailed, bus::kBusy, bus::kNotSaved}));
    // The command line tells Meridel's own refusals from failed calls by the prefix.
    for (const auto& error : declared.errors)
        EXPECT_TRUE(error.starts_with(bus::kErrorPrefix)) << error;
}

} // namespace
} // namespace meridel::testing
