#include "BusService.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QTimer>
#include <algorithm>

#include "ModelAdapter.h"
#include "WindowTexts.h"
#include "base/BusInterface.h"
#include "model/ApplicationLookup.h"
#include "model/MeridelModel.h"

namespace meridel::ui {

namespace {

QString busText(const std::string& text) {
    return QString::fromStdString(text);
}

void registerBusTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<QList<uint>>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    (void)registered;
}

} // namespace

BusService::Claim BusService::claim(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.interface())
        return Claim::noBus;
    // The bus daemon gives the name to one caller alone, however many Meridels start at once.
    const auto reply = bus.interface()->registerService(
        bus::kServiceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // Without queueing, a name that is already taken is refused at once. Any other result, an
    // error reply included, leads to the hand-over below.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::owned;
    // Waits up to 10 seconds for the owner. The reply is not examined: handedOver means that the
    // name was not obtained, not that a window appeared.
    bus.call(QDBusMessage::createMethodCall(bus::kServiceName, bus::kObjectPath, bus::kInterface,
                                            bus::kShowWindow),
             QDBus::Block, 10000);
    return Claim::handedOver;
}

BusService::BusService(ModelAdapter& adapter, std::function<void()> showWindow, QDBusConnection bus,
                       QObject* parent)
    : QObject(parent), adapter_(adapter), showWindow_(std::move(showWindow)), bus_(std::move(bus)) {
    registerBusTypes();
    // The starting states are recorded before the connection is made, so the first change is
    // compared with them and not with an empty map.
    for (const auto& application : adapter_.model().applications())
        lastStates_[application.id] = stateKey(adapter_.model().status(application.id));
    connect(&adapter_, &ModelAdapter::changed, this, &BusService::modelChanged);
    // Exported last, when the types are registered and the states recorded.
    bus_.registerObject(bus::kObjectPath, this,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                            QDBusConnection::ExportAllProperties);
}

// These keys identify a state to bus clients, apart from the readable title sent beside them. A
// new kind needs its own case, or it is sent as an empty string.
QString BusService::stateKey(const ApplicationRuntimeStatus& status) {
    using Kind = ApplicationRuntimeStatus::Kind;
    switch (status.kind()) {
    case Kind::failed:
        return "failed";
    case Kind::notRunning:
        return "notRunning";
    case Kind::runningManaged:
        return "runningManaged";
    case Kind::runningNeedsRestart:
        return "runningNeedsRestart";
    case Kind::quitting:
        return "quitting";
    case Kind::launching:
        return "launching";
    case Kind::missing:
        return "missing";
    }
    return {};
}

bool BusService::takeoverEnabled() const {
    return adapter_.model().serviceEnabled();
}

void BusService::setTakeoverEnabled(bool enabled) {
    // A problem storing it is the window's alert, as for a switch in the window.
    adapter_.model().setServiceEnabled(enabled);
}

void BusService::SetTakeoverEnabled(bool enabled) {
    // The switch holds for this run either way; the caller learns that it will not last.
    if (const auto notStored = adapter_.model().setServiceEnabled(enabled))
        sendErrorReply(bus::kNotSaved, busText(texts::takeoverNotSaved(*notStored)));
}

QList<QVariantMap> BusService::describe() {
    MeridelModel& model = adapter_.model();
    // Fetched once before the loop, so all entries draw on the same set of processes.
    const auto processes = model.instanceProcessIdentifiers();
    QList<QVariantMap> applications;
    for (const auto& application : model.applications()) {
        const auto status = model.status(application.id);
        QVariantMap entry;
        entry[bus::kIdKey] = busText(application.id.toString());
        entry[bus::kNameKey] = busText(application.displayName);
        entry[bus::kIdentifierKey] = busText(application.bundleIdentifier);
        entry[bus::kLocationKey] = busText(application.bundlePath);
        entry[bus::kZoneKey] = busText(application.timeZoneIdentifier);
        entry[bus::kStateKey] = stateKey(status);
        entry[bus::kStateTextKey] = busText(status.title());
        // The message key is absent unless there is a failure, whereas the processes key is
        // present even with an empty list.
        if (const auto message = status.failureMessage())
            entry[bus::kMessageKey] = busText(*message);
        QList<uint> pids;
        if (const auto found = processes.find(application.id); found != processes.end())
            for (const auto pid : found->second)
                pids.append(static_cast<uint>(pid));
        // fromValue keeps the type QList<uint>, so an empty list still goes out as an array of
        // unsigned integers.
        entry[bus::kProcessesKey] = QVariant::fromValue(pids);
        applications.append(entry);
    }
    return applications;
}

QList<QVariantMap> BusService::List() {
    return describe();
}

std::optional<Uuid> BusService::lookUp(const QString& application) {
    MeridelModel& model = adapter_.model();
    const std::string query = application.toStdString();
    const auto found = lookUpApplication(model.applications(), query);
    if (found)
        return found.value();
    if (found.error().kind == LookupFailure::Kind::unknown) {
        sendErrorReply(bus::kUnknownApplication, busText(texts::unknownApplication(query)));
        return std::nullopt;
    }
    std::vector<std::string> candidates;
    for (const auto& id : found.error().candidates)
        for (const auto& candidate : model.applications())
            if (candidate.id == id)
                candidates.push_back(candidate.bundleIdentifier);
    sendErrorReply(bus::kAmbiguousApplication,
                   busText(texts::ambiguousApplication(query, candidates)));
    return std::nullopt;
}

void BusService::Start(const QString& application, const QString& action,
                       const QStringList& arguments, const QMap<QString, QString>& context) {
    const auto id = lookUp(application);
    if (!id)
        return;
    StartRequest request;
    for (const auto& argument : arguments)
        request.arguments.push_back(argument.toStdString());
    if (!action.isEmpty())
        request.action = action.toStdString();
    request.autostart = context.value(bus::kAutostartKey) == "1";
    if (const QString service = context.value(bus::kBusServiceKey); !service.isEmpty())
        request.busService = service.toStdString();
    // Only an absolute folder: a relative one would be taken from Meridel's own.
    if (const QString folder = context.value(bus::kFolderKey); folder.startsWith('/'))
        request.workingFolder = std::filesystem::path(folder.toStdString());
    std::map<std::string, std::string> display;
    std::map<std::string, std::string> activation;
    for (const char* variable : bus::kContextVariables) {
        if (!context.contains(variable))
            continue;
        const std::string name(variable);
        auto& into = name.ends_with("DISPLAY") ? display : activation;
        into[name] = context.value(variable).toStdString();
    }
    if (!display.empty())
        request.display = std::move(display);
    if (!activation.empty())
        request.activation = std::move(activation);
    setDelayedReply(true);
    adapter_.model().startWithoutQuitting(
        *id, std::move(request),
        [bus = bus_, call = message()](std::optional<std::string> failure) mutable {
            bus.send(failure ? call.createErrorReply(bus::kLaunchFailed, busText(*failure))
                             : call.createReply());
        });
}

QStringList BusService::RemoveRoutes() {
    return removeRoutes_ ? removeRoutes_() : QStringList{};
}

void BusService::Launch(const QString& application, const QStringList& arguments) {
    MeridelModel& model = adapter_.model();
    const auto found = lookUp(application);
    if (!found)
        return;
    const Uuid id = *found;
    std::string name;
    for (const auto& candidate : model.applications())
        if (candidate.id == id)
            name = candidate.displayName;
    if (model.operations().count(id)) {
        sendErrorReply(bus::kBusy, busText(texts::applicationBusy(name)));
        return;
    }
    std::optional<StartRequest> request;
    if (!arguments.isEmpty()) {
        request.emplace();
        for (const auto& argument : arguments)
            request->arguments.push_back(argument.toStdString());
    }
    model.launchOrRestart(id, std::move(request));
    // Refused before it began (the model's own text), or under way: answered once it ends.
    if (!model.operations().count(id)) {
        if (const auto failure = model.status(id).failureMessage()) {
            sendErrorReply(bus::kLaunchFailed, busText(*failure));
            return;
        }
    }
    setDelayedReply(true);
    waiting_.append({id, message(), nextSerial_++, WaitingLaunch::Stage::underWay});
    answerLaunches();
}

void BusService::ShowWindow() {
    if (showWindow_)
        showWindow_();
}

// Goes through the waiting launches and answers those that are decided. An entry moves from
// underWay to settling when its operation ends without failure, and to settled when the timer
// fires. A failure or the application's removal cuts this short. Called from Launch, from
// modelChanged and from the timer.
void BusService::answerLaunches() {
    MeridelModel& model = adapter_.model();
    const auto& applications = model.applications();
    for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
        const auto application =
            std::find_if(applications.begin(), applications.end(), [&](const auto& candidate) {
                return candidate.id == waiting->application;
            });
        const bool exists = application != applications.end();
        // Still being worked on: the entry stays for a later pass.
        if (exists && model.operations().count(waiting->application)) {
            ++waiting;
            continue;
        }
        const auto failure =
            exists ? model.status(waiting->application).failureMessage() : std::nullopt;
        // An entry that is settling also enters here and simply waits on. If a failure shows up
        // meanwhile, this branch is skipped and the error goes out before the timer fires.
        if (exists && !failure && waiting->stage != WaitingLaunch::Stage::settled) {
            // Started: a program that ends at once shows as failed within a moment; the answer
            // waits that moment.
            if (waiting->stage == WaitingLaunch::Stage::underWay) {
                // Set before the timer starts, so model changes during the wait do not start a
                // second one.
                waiting->stage = WaitingLaunch::Stage::settling;
                // The serial is captured because the entry may be answered and erased during the
                // wait; then nothing matches. The application id would not do, since a second
                // launch of the same application can be waiting too. With this object as context,
                // the timer's function is not run after its destruction.
                QTimer::singleShot(kSettleTime, this, [this, serial = waiting->serial] {
                    for (auto& launch : waiting_)
                        if (launch.serial == serial)
                            launch.stage = WaitingLaunch::Stage::settled;
                    answerLaunches();
                });
            }
            ++waiting;
            continue;
        }
        QDBusMessage answer;
        // With the application gone, its name is no longer in the model, so the text uses what the
        // caller originally typed, the call's first argument.
        if (!exists)
            answer = waiting->call.createErrorReply(
                bus::kUnknownApplication,
                busText(texts::applicationRemovedMeanwhile(
                    waiting->call.arguments().value(0).toString().toStdString())));
        else if (failure)
            answer = waiting->call.createErrorReply(bus::kLaunchFailed, busText(*failure));
        else
            answer = waiting->call.createReply();
        bus_.send(answer);
        // erase returns the following entry, so the loop advances here without an increment.
        waiting = waiting_.erase(waiting);
    }
}

void BusService::modelChanged() {
    // Done before the comparison below, which can return early; waiting callers are looked at even
    // when no state key differs.
    answerLaunches();
    // Told only when a state changed; the list is made (and the processes looked at) only then.
    MeridelModel& model = adapter_.model();
    std::map<Uuid, QString> states;
    for (const auto& application : model.applications())
        states[application.id] = stateKey(model.status(application.id));
    // The maps also differ when an application is added or removed. A new name or zone alone
    // changes no key and sends no signal.
    if (states == lastStates_)
        return;
    // Stored before the signal, so a change arriving while it is handled is compared with the new
    // states.
    lastStates_ = std::move(states);
    emit StatesChanged(describe());
}

} // namespace meridel::ui
