/*
 * Carries out the two set intents against the running app and lists the intents a host describes.
 * sendPurifierChange turns one change into a ControlRequest and sends it through the bridge
 * function given at construction. Each kind of failure becomes its own IntentError code, and only
 * a reply without an error leads to the reload callback. AppIntents keeps a static table that is
 * built on its first call.
 */
#include "controls/purifier_intents.h"

#include "controls/controls_texts.h"
#include "controls/intent_error.h"

#include <utility>

namespace nimbral {
namespace {

using controls_texts::text;

} // namespace

PurifierIntents::PurifierIntents(ControlsBridgeCall bridge, ReloadAllControls reloadAllControls)
    : bridge_(std::move(bridge)), reloadAllControls_(std::move(reloadAllControls)) {}

void PurifierIntents::sendPurifierChange(ControlAction action,
                                         const std::optional<PurifierEntity>& purifier,
                                         bool enabled) const {
    // Checked before any request is built, so without a purifier the bridge is never called.
    if (!purifier) {
        throw IntentError(IntentError::noPurifier, text(controls_texts::kNoPurifierConfigured));
    }
    ControlRequest request = ControlRequest::of(action);
    request.deviceID = purifier->id;
    request.enabled = enabled;
    ControlReply reply;
    // Any exception from the bridge, of any type, becomes code 2 with one fixed sentence.
    try {
        reply = bridge_(request);
    } catch (...) {
        // The user can act on one thing only, starting the app; the cause stays here.
        throw IntentError(IntentError::appUnreachable, text(controls_texts::kAppNotReachable));
    }
    // The app's own message is shown when it sent one; otherwise a generic sentence is used.
    if (reply.error) {
        throw IntentError(IntentError::appRefused,
                          reply.message.value_or(text(controls_texts::kChangeNotConfirmed)));
    }
    // The callback may be empty, and the change still counts as done; reloading comes last, after
    // a confirmed change only.
    if (reloadAllControls_) {
        reloadAllControls_();
    }
}

const QList<IntentDescription>& AppIntents::intents() {
    namespace t = controls_texts;
    // The table's order is the listing order, each intent's parameters are titles in the order it
    // takes them, and only OpenNimbral brings the app forward.
    static const QList<IntentDescription> table{
        {QStringLiteral("OpenNimbral"),
         QStringLiteral("intent"),
         text(t::kOpenNimbralTitle),
         {},
         true},
        {QStringLiteral("PurifierConfiguration"),
         QStringLiteral("control configuration intent"),
         text(t::kConfigurationTitle),
         {text(t::kPurifierParameter)},
         false},
        {QStringLiteral("SetPurifierPower"),
         QStringLiteral("set-value intent"),
         text(t::kSetPowerTitle),
         {text(t::kPurifierParameter), text(t::kSetPowerValue)},
         false},
        {QStringLiteral("SetPurifierAuto"),
         QStringLiteral("set-value intent"),
         text(t::kSetAutoTitle),
         {text(t::kPurifierParameter), text(t::kSetAutoValue)},
         false},
    };
    return table;
}

} // namespace nimbral
