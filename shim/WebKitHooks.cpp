// The web view hooks. WebKitGTK takes a per-context zone for web content, the construct-only
// property "time-zone-override" of WebKitWebContext. The library replaces the GObject
// constructor of two classes:
// - WebKitWebContext: every context is created with the override set to the TZ text, marked and
//   counted;
// - WebKitWebView: a view whose context lacks the mark gets, instead, one replacement context made
//   from the original's construct properties (so the website data manager and with it the
//   storage stay shared), kept on the original and shared by all its later views.
// The constructors are replaced when the classes are initialized: the library watches the two
// type registrations (g_type_register_static and g_type_register_static_simple, both interposed)
// and wraps their class initializers, so subclasses that a program defines inherit the hooks.
// Types already registered when the library starts are patched directly. GLib's functions are
// looked up at run time; a process without GLib or WebKitGTK is never touched.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>

#include "GObjectAbi.h"
#include "ShimState.h"

#define MD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace md::gobject;

constexpr const char* kContextTypeName = "WebKitWebContext";
constexpr const char* kViewTypeName = "WebKitWebView";
constexpr const char* kOverrideProperty = "time-zone-override";
constexpr const char* kContextProperty = "web-context";

// GLib's functions, resolved once at first need.
struct GLib {
    Type (*typeFromName)(const char*) = nullptr;
    void* (*typeClassRef)(Type) = nullptr;
    void* (*typeClassPeek)(Type) = nullptr;
    Type* (*typeChildren)(Type, unsigned*) = nullptr;
    int (*typeIsA)(Type, Type) = nullptr;
    void (*free)(void*) = nullptr;
    ParamSpec* (*findProperty)(void*, const char*) = nullptr;
    ParamSpec** (*listProperties)(void*, unsigned*) = nullptr;
    Value* (*valueInit)(Value*, Type) = nullptr;
    void (*valueSetString)(Value*, const char*) = nullptr;
    void (*valueSetObject)(Value*, void*) = nullptr;
    void* (*valueGetObject)(const Value*) = nullptr;
    void (*valueUnset)(Value*) = nullptr;
    void (*getProperty)(void*, const char*, Value*) = nullptr;
    void* (*newWithProperties)(Type, unsigned, const char**, const Value*) = nullptr;
    void* (*getQdata)(void*, Quark) = nullptr;
    void (*setQdataFull)(void*, Quark, void*, DestroyNotify) = nullptr;
    void (*unref)(void*) = nullptr;
    Quark (*quarkFromStaticString)(const char*) = nullptr;

    Quark configuredMark = 0;
    Quark replacementKey = 0;
    bool complete = false;
};

GLib gGLib;
pthread_once_t gGLibOnce = PTHREAD_ONCE_INIT;

template <typename Function>
void lookUp(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

void resolveGLib() {
    GLib& g = gGLib;
    lookUp(g.typeFromName, "g_type_from_name");
    lookUp(g.typeClassRef, "g_type_class_ref");
    lookUp(g.typeClassPeek, "g_type_class_peek");
    lookUp(g.typeChildren, "g_type_children");
    lookUp(g.typeIsA, "g_type_is_a");
    lookUp(g.free, "g_free");
    lookUp(g.findProperty, "g_object_class_find_property");
    lookUp(g.listProperties, "g_object_class_list_properties");
    lookUp(g.valueInit, "g_value_init");
    lookUp(g.valueSetString, "g_value_set_string");
    lookUp(g.valueSetObject, "g_value_set_object");
    lookUp(g.valueGetObject, "g_value_get_object");
    lookUp(g.valueUnset, "g_value_unset");
    lookUp(g.getProperty, "g_object_get_property");
    lookUp(g.newWithProperties, "g_object_new_with_properties");
    lookUp(g.getQdata, "g_object_get_qdata");
    lookUp(g.setQdataFull, "g_object_set_qdata_full");
    lookUp(g.unref, "g_object_unref");
    lookUp(g.quarkFromStaticString, "g_quark_from_static_string");
    g.complete = g.typeFromName && g.typeClassRef && g.typeClassPeek && g.typeChildren &&
                 g.typeIsA && g.free && g.findProperty && g.listProperties && g.valueInit &&
                 g.valueSetString && g.valueSetObject && g.valueGetObject && g.valueUnset &&
                 g.getProperty && g.newWithProperties && g.getQdata && g.setQdataFull && g.unref &&
                 g.quarkFromStaticString;
    if (g.complete) {
        g.configuredMark = g.quarkFromStaticString("meridel-time-zone-configured");
        g.replacementKey = g.quarkFromStaticString("meridel-time-zone-replacement");
    }
}

// GLib's functions, or null when the process lacks any of them.
const GLib* glib() {
    pthread_once(&gGLibOnce, resolveGLib);
    return gGLib.complete ? &gGLib : nullptr;
}

// One hooked class: its original class initializer and constructor, and the property the hook
// works on. Written once, when the class is initialized, before any instance exists.
struct HookedClass {
    ClassInit originalClassInit = nullptr;
    Constructor originalConstructor = nullptr;
    ParamSpec* property = nullptr;
    std::atomic<bool> installed{false};
};

HookedClass gContext;
HookedClass gView;

Type typeOf(void* instance) {
    return static_cast<TypeInstance*>(instance)->typeClass->type;
}

int indexOf(const ParamSpec* spec, unsigned count, const ConstructParam* params) {
    for (unsigned i = 0; i < count; ++i)
        if (params[i].spec == spec)
            return static_cast<int>(i);
    return -1;
}

// A copy of the construct parameters in which parameter `at` carries `value`; the caller's
// array and values are never changed. Small arrays live in `local`; null when memory is short.
constexpr unsigned kLocalParams = 32;
ConstructParam* substitute(unsigned count, const ConstructParam* params, int at, Value* value,
                           ConstructParam (&local)[kLocalParams]) {
    ConstructParam* copy = count <= kLocalParams
                               ? local
                               : static_cast<ConstructParam*>(std::malloc(count * sizeof *copy));
    if (!copy)
        return nullptr;
    std::memcpy(copy, params, count * sizeof *copy);
    copy[at].value = value;
    return copy;
}

void release(ConstructParam* copy, ConstructParam (&local)[kLocalParams]) {
    if (copy && copy != local)
        std::free(copy);
}

// Every context is created with the override, then marked and counted.
void* constructContext(Type type, unsigned count, ConstructParam* params) {
    const GLib& g = *glib();
    ConstructParam local[kLocalParams];
    ConstructParam* passOn = params;
    ConstructParam* copy = nullptr;
    Value zone{};
    bool overridden = false;
    const int at = indexOf(gContext.property, count, params);
    if (at >= 0) {
        copy = substitute(count, params, at, &zone, local);
        if (copy) {
            g.valueInit(&zone, kTypeString);
            g.valueSetString(&zone, md::gZone);
            passOn = copy;
            overridden = true;
        } else {
            md::recordError(md::kContextConfigurationFailed);
        }
    }
    void* context = gContext.originalConstructor(type, count, passOn);
    if (overridden)
        g.valueUnset(&zone);
    release(copy, local);
    if (context && overridden) {
        g.setQdataFull(context, g.configuredMark, reinterpret_cast<void*>(1), nullptr);
        pthread_mutex_lock(&md::gReportLock);
        ++md::gPoolCount;
        pthread_mutex_unlock(&md::gReportLock);
    }
    MDWriteReport();
    return context;
}

// A new context of the same type from the original's readable construct properties; it passes
// through constructContext, which sets the override, marks and counts it.
void* makeReplacement(const GLib& g, void* original) {
    void* typeClass = static_cast<TypeInstance*>(original)->typeClass;
    unsigned propertyCount = 0;
    ParamSpec** properties = g.listProperties(typeClass, &propertyCount);
    constexpr unsigned kMostCopied = 32;
    const char* names[kMostCopied];
    Value values[kMostCopied] = {};
    unsigned copied = 0;
    for (unsigned i = 0; i < propertyCount && copied < kMostCopied; ++i) {
        const ParamSpec* spec = properties[i];
        const unsigned needed = kParamReadable | kParamWritable;
        if ((spec->flags & needed) != needed ||
            !(spec->flags & (kParamConstruct | kParamConstructOnly)) || spec == gContext.property)
            continue;
        g.valueInit(&values[copied], spec->valueType);
        g.getProperty(original, spec->name, &values[copied]);
        names[copied++] = spec->name;
    }
    g.free(properties);
    void* replacement = g.newWithProperties(typeOf(original), copied, names, values);
    for (unsigned i = 0; i < copied; ++i)
        g.valueUnset(&values[i]);
    return replacement;
}

// A view on an unmarked context is given that context's replacement instead.
void* constructView(Type type, unsigned count, ConstructParam* params) {
    const GLib& g = *glib();
    ConstructParam local[kLocalParams];
    ConstructParam* passOn = params;
    ConstructParam* copy = nullptr;
    Value chosen{};
    bool substituted = false;
    // Without the context hook there is no override to give a view.
    const bool contextsHooked = gContext.installed.load(std::memory_order_acquire);
    const int at = contextsHooked ? indexOf(gView.property, count, params) : -1;
    void* context = at >= 0 ? g.valueGetObject(params[at].value) : nullptr;
    if (context && !g.getQdata(context, g.configuredMark)) {
        void* replacement = g.getQdata(context, g.replacementKey);
        if (!replacement) {
            replacement = makeReplacement(g, context);
            if (replacement && g.getQdata(replacement, g.configuredMark)) {
                g.setQdataFull(context, g.replacementKey, replacement, g.unref);
            } else if (replacement) {
                g.unref(replacement);
                replacement = nullptr;
            }
        }
        if (!replacement) {
            md::recordError(md::kNoReplacementContext);
        } else if ((copy = substitute(count, params, at, &chosen, local))) {
            g.valueInit(&chosen, gView.property->valueType);
            g.valueSetObject(&chosen, replacement);
            passOn = copy;
            substituted = true;
        } else {
            md::recordError(md::kViewConfigurationFailed);
        }
    }
    void* view = gView.originalConstructor(type, count, passOn);
    if (substituted)
        g.valueUnset(&chosen);
    release(copy, local);
    MDWriteReport();
    return view;
}

// After both classes are hooked: the hooks count as installed, and a verdict of "not supported"
// given before WebKitGTK was loaded no longer holds.
void noteHookInstalled() {
    if (!gContext.installed.load(std::memory_order_acquire) ||
        !gView.installed.load(std::memory_order_acquire))
        return;
    pthread_mutex_lock(&md::gReportLock);
    md::gWebKitInstalled.store(true, std::memory_order_release);
    if (md::gError == md::kWebKitUnsupported)
        md::gError = nullptr;
    pthread_mutex_unlock(&md::gReportLock);
    MDWriteReport();
}

// Replaces `original` by `hook` as the constructor of the already-initialized subclasses of
// `type` that inherited it. (A class being initialized is not yet visible to g_type_class_peek;
// its subclasses are initialized after it and inherit the hook.)
void replaceInheritedConstructor(const GLib& g, Type type, Constructor original, Constructor hook) {
    unsigned childCount = 0;
    Type* children = g.typeChildren(type, &childCount);
    for (unsigned i = 0; i < childCount; ++i) {
        auto* objectClass = static_cast<ObjectClass*>(g.typeClassPeek(children[i]));
        if (objectClass && objectClass->constructor == original)
            objectClass->constructor = hook;
        replaceInheritedConstructor(g, children[i], original, hook);
    }
    g.free(children);
}

// Hooks a class that has just been initialized, when it has the property the hook needs.
void hookClass(HookedClass& hooked, void* typeClass, const char* propertyName, Type valueBase,
               Constructor hook) {
    const GLib* g = glib();
    if (!g || hooked.installed.load(std::memory_order_acquire))
        return;
    ParamSpec* spec = g->findProperty(typeClass, propertyName);
    const bool usable = spec && (spec->flags & kParamWritable) &&
                        (spec->flags & (kParamConstruct | kParamConstructOnly)) &&
                        g->typeIsA(spec->valueType, valueBase);
    if (!usable) {
        md::recordError(md::kWebKitUnsupported);
        MDWriteReport();
        return;
    }
    auto* objectClass = static_cast<ObjectClass*>(typeClass);
    hooked.property = spec;
    hooked.originalConstructor = objectClass->constructor;
    objectClass->constructor = hook;
    replaceInheritedConstructor(*g, objectClass->typeClass.type, hooked.originalConstructor, hook);
    hooked.installed.store(true, std::memory_order_release);
    noteHookInstalled();
}

void hookContextClass(void* typeClass) {
    hookClass(gContext, typeClass, kOverrideProperty, kTypeString, constructContext);
}

void hookViewClass(void* typeClass) {
    hookClass(gView, typeClass, kContextProperty, kTypeObject, constructView);
}

void contextClassInit(void* typeClass, void* classData) {
    gContext.originalClassInit(typeClass, classData);
    hookContextClass(typeClass);
}

void viewClassInit(void* typeClass, void* classData) {
    gView.originalClassInit(typeClass, classData);
    hookViewClass(typeClass);
}

// The class initializer to register for a type: ours around the original for the two WebKit
// types while the library is active, the original otherwise.
ClassInit watchedClassInit(const char* name, ClassInit original) {
    if (!name || !original || !md::gActive.load(std::memory_order_acquire))
        return original;
    if (original == contextClassInit || original == viewClassInit)
        return original;
    HookedClass* hooked = nullptr;
    ClassInit wrapper = nullptr;
    if (std::strcmp(name, kContextTypeName) == 0) {
        hooked = &gContext;
        wrapper = contextClassInit;
    } else if (std::strcmp(name, kViewTypeName) == 0) {
        hooked = &gView;
        wrapper = viewClassInit;
    } else {
        return original;
    }
    if (hooked->originalClassInit || hooked->installed.load(std::memory_order_acquire))
        return original; // registered once already; GLib refuses the second
    hooked->originalClassInit = original;
    return wrapper;
}

using RegisterSimple = Type (*)(Type, const char*, unsigned, ClassInit, unsigned, void*, unsigned);
using Register = Type (*)(Type, const char*, const TypeInfo*, unsigned);

std::atomic<RegisterSimple> gRealRegisterSimple{nullptr};
std::atomic<Register> gRealRegister{nullptr};

// The next definition of a registration function, found at first call: GLib may be loaded long
// after the library.
template <typename Function>
Function nextDefinition(std::atomic<Function>& cache, const char* name) {
    Function function = cache.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

// A type registered and initialized before the library: hooked directly.
void hookRegisteredType(const GLib& g, const char* name, void (*hook)(void*)) {
    const Type type = g.typeFromName(name);
    if (type == 0)
        return;
    void* typeClass = g.typeClassRef(type); // kept: the class stays hooked for the process
    if (typeClass)
        hook(typeClass);
}

} // namespace

void md::installWebKitHooks() {
    const GLib* g = glib();
    if (g) {
        hookRegisteredType(*g, kContextTypeName, hookContextClass);
        hookRegisteredType(*g, kViewTypeName, hookViewClass);
    }
    if (gWebKitInstalled.load(std::memory_order_acquire))
        return;
    // WebKitGTK is loaded but has not registered its types yet: its class initializers will be
    // wrapped. A WebKitGTK without the override (before 2.38) cannot be helped.
    const bool webKitWithOverride =
        g && dlsym(RTLD_DEFAULT, "webkit_web_context_get_time_zone_override") != nullptr;
    if (!webKitWithOverride)
        recordError(kWebKitUnsupported);
}

MD_EXPORT Type g_type_register_static_simple(Type parent, const char* name, unsigned classSize,
                                             ClassInit classInit, unsigned instanceSize,
                                             void* instanceInit, unsigned flags) {
    const RegisterSimple real =
        nextDefinition(gRealRegisterSimple, "g_type_register_static_simple");
    if (!real)
        return 0;
    const md::HookGuard guard;
    const ClassInit watched = guard.reentered() ? classInit : watchedClassInit(name, classInit);
    return real(parent, name, classSize, watched, instanceSize, instanceInit, flags);
}

MD_EXPORT Type g_type_register_static(Type parent, const char* name, const TypeInfo* info,
                                      unsigned flags) {
    const Register real = nextDefinition(gRealRegister, "g_type_register_static");
    if (!real)
        return 0;
    const md::HookGuard guard;
    if (!info || guard.reentered())
        return real(parent, name, info, flags);
    const ClassInit classInit = watchedClassInit(name, info->classInit);
    if (classInit == info->classInit)
        return real(parent, name, info, flags);
    TypeInfo watched = *info;
    watched.classInit = classInit;
    return real(parent, name, &watched, flags);
}
