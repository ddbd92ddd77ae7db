// Compatibility receipts: what the library reported from inside each compatibility-mode
// instance, turned into the text of the detail pane.
#include "base/CompatibilityContract.h"
#include "model/CompatibilityReceipt.h"
#include "model/MeridelModel.h"
#include "model/ModelTexts.h"

#include <set>

namespace meridel {

namespace {

// Shared by each check that fails in `receiptCheck`, so the user sees the same note whether the
// receipt is absent, unreadable or about another process.
const std::string kFallback = model_texts::kReceiptMissing;

} // namespace

// Finds the receipt through the token recorded for the process, then accepts it only if its
// contents agree with the process and the application's present settings. Any disagreement counts
// as no receipt at all.
std::string MeridelModel::receiptCheck(const RunningApplicationPointer& instance,
                                       const ManagedApplication& application) const {
    const auto* configuration = ledger_.configuration(instance->processIdentifier());
    // Without a token there is no file name to look for. This covers processes the ledger does not
    // know and those recorded without a report.
    if (!configuration || !configuration->compatibilityReportToken)
        return kFallback;
    const Uuid& token = *configuration->compatibilityReportToken;
    const auto file = compatibilityReportURL(token);

    // The file is written from inside another process, so the read is given a size limit and the
    // content is decoded and checked before use.
    const auto bytes = services_.workspace.readSmallFile(file, CompatibilityReceipt::kMaximumSize);
    if (!bytes)
        return kFallback;
    const auto receipt = CompatibilityReceipt::decode(*bytes);
    // Process numbers are used again and settings change, so the file name alone proves little. A
    // receipt for process 812 in one zone is refused when the instance is 813, or when the
    // application has since been given another zone. A pool count of 0 is valid; a negative one is
    // not.
    if (!receipt || receipt->version != 1 || receipt->pid != instance->processIdentifier() ||
        receipt->bundleIdentifier != application.bundleIdentifier ||
        receipt->timeZoneIdentifier != application.timeZoneIdentifier ||
        receipt->token != token.toString() || receipt->webKitPoolOverrideCount < 0)
        return kFallback;
    // Written before the process exec'd into a program that does not carry the library (a
    // static or set-user-id one, or with an environment too large to add it to): the receipt
    // tells of a program that no longer runs.
    if (receipt->executable && receipt->executable != instance->executableIdentity())
        return kFallback;
    return receipt->statusMessage();
}

// Builds the set of file names still in use, then removes the other receipts from the folder. It
// has to run after the managed table was updated, or the receipt of an ended process would still
// count as in use.
void MeridelModel::removeReceiptsOfEndedSessions() {
    std::set<std::string> kept;
    for (const auto& [pid, configuration] : ledger_.managed())
        if (configuration.compatibilityReportToken)
            kept.insert(configuration.compatibilityReportToken->toString() +
                        contract::kReceiptExtension);
    // A launch under way may not be in the managed table yet. Its token is kept here so that a
    // receipt arriving early is not deleted before anyone has read it.
    for (const auto& [id, operation] : operations_)
        kept.insert(operation.token.toString() + contract::kReceiptExtension);
    const std::string extension = contract::kReceiptExtension;
    services_.workspace.removeFiles(compatibilityReportFolder(), [&](std::string_view name) {
        // Only receipts, "<token>.json"; a temporary file is the platform's to clear.
        if (!name.ends_with(extension) || kept.count(std::string(name)))
            return false;
        // The name must parse as a token and print back exactly the same. A file such as
        // notes.json fails to parse and stays, as does a token in a spelling `toString` would not
        // produce.
        const auto token = Uuid::parse(name.substr(0, name.size() - extension.size()));
        return token && token->toString() + extension == name;
    });
}

// Builds the whole map anew, so notes of removed applications disappear by themselves. The order
// of the branches matters: each one relies on the earlier ones having ruled out their case.
void MeridelModel::refreshCompatibilityMessages() {
    std::map<Uuid, std::string> messages;
    for (const auto& application : applications_) {
        if (!supportsCompatibilityMode(application))
            continue;
        const auto instances = runningApplications(application);
        std::string text;
        if (!application.usesCompatibilityMode) {
            // Switching the mode off does not unload the library from a running process, so one
            // instance started with it is enough to ask for a restart.
            const bool loaded =
                std::any_of(instances.begin(), instances.end(), [&](const auto& instance) {
                    const auto* configuration =
                        ledger_.configuration(instance->processIdentifier());
                    return configuration && configuration->usesCompatibilityMode;
                });
            text = loaded ? model_texts::kCompatibilityOffAfterLoading
                          : model_texts::kCompatibilityOff;
        } else if (status(application.id).isBusy()) {
            // Tested before the empty list, because a restart passes through a moment without
            // instances and would otherwise be announced as waiting for the next launch.
            text = model_texts::kCompatibilityRestarting;
        } else if (instances.empty()) {
            text = model_texts::kCompatibilityAtNextLaunch;
        } else if (std::any_of(instances.begin(), instances.end(), [&](const auto& instance) {
                       const auto* configuration =
                           ledger_.configuration(instance->processIdentifier());
                       return !configuration ||
                              configuration->timeZoneIdentifier != application.timeZoneIdentifier ||
                              !configuration->usesCompatibilityMode;
                   })) {
            // One instance with a different zone, without the mode or without a ledger entry is
            // enough. Past this branch, each instance was started with the present settings and
            // its receipt is worth reading.
            text = model_texts::kCompatibilityNeedsRestart;
        } else if (instances.size() == 1) {
            text = receiptCheck(instances.front(), application);
        } else {
            // Each instance has its own token and receipt, so each gets its own line: three
            // instances give three lines with two line breaks between them.
            for (std::size_t i = 0; i < instances.size(); ++i) {
                if (i > 0)
                    text += "\n";
                text += model_texts::ofProcess(instances[i]->processIdentifier(),
                                               receiptCheck(instances[i], application));
            }
        }
        messages.emplace(application.id, std::move(text));
    }
    // An unchanged map is not assigned, so a refresh that finds nothing new leaves the property
    // alone.
    if (messages != compatibilityMessages_)
        assign(Property::compatibilityMessages, compatibilityMessages_, std::move(messages));
}

} // namespace meridel
