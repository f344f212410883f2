/*
 * Checks that purifier intents send one control request per change and turn each kind of reply
 * into either a reload or an intent error with a code and message. It also checks that the
 * purifier query resolves, suggests and defaults from a fresh device listing on every call and
 * never fails. A recording bridge stands in for the app: it keeps every request in order and
 * answers from a replaceable function, which may also throw.
 */
#include "controls/intent_error.h"
#include "controls/purifier_intents.h"
#include "controls/purifier_query.h"

#include "core/model/control_error.h"
#include "core/util/json_fields.h"
#include "tests/controls/controls_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace nimbral::test {
namespace {

// A bridge that records what is sent and answers with a scripted function.
struct RecordingBridge {
    // An empty reply by default, which the intents treat as a confirmed change.
    std::function<ControlReply()> answer = [] {
        return ControlReply{};
    };
    QList<ControlRequest> sent;

    ControlsBridgeCall call() {
        // Captures the bridge by pointer, so the bridge must outlive every object given this call,
        // and a later change to answer applies from the next request on.
        return [this](const ControlRequest& request) {
            sent.append(request);
            return answer();
        };
    }
};

TEST(PurifierIntentsTest, ChangeOutcomes) {
    // Across the cases, code 1 means nothing is configured, 2 means the app is unreachable or its
    // reply unreadable, and 3 means the app answered with a failure.
    struct Case {
        const char* what;
        std::optional<PurifierEntity> purifier;
        std::function<ControlReply()> answer;
        int sends;
        std::optional<int> code; // none: success
        QString description;
    };
    const PurifierEntity purifier{kSerial, QString()};
    const Case cases[] = {
        {"no purifier configured", std::nullopt, [] { return ControlReply{}; }, 0, 1,
         "Choose a purifier in this control's configuration."},
        {"app not running", purifier,
         []() -> ControlReply { throw ControlException(ControlError::appUnavailable); }, 1, 2,
         "Open Nimbral on this computer to use purifier controls."},
        {"unreadable answer", purifier,
         []() -> ControlReply { throw JsonDecodeError(QStringLiteral("reply")); }, 1, 2,
         "Open Nimbral on this computer to use purifier controls."},
        {"refused with a message", purifier,
         [] {
             // A failure with a message passes that message through unchanged as the description.
             return ControlReply::failure(ControlError::unconfirmedChange,
                                          QStringLiteral("Change was not confirmed. Refresh "
                                                         "before retrying."));
         },
         1, 3, "Change was not confirmed. Refresh before retrying."},
        {"unknown purifier", purifier,
         [] {
             // deviceUnavailable still yields code 3, unlike an unreachable app, which yields 2.
             return ControlReply::failure(ControlError::deviceUnavailable,
                                          QStringLiteral("Choose a paired purifier from "
                                                         "list_devices."));
         },
         1, 3, "Choose a paired purifier from list_devices."},
        {"refused without a message", purifier,
         [] { return ControlReply::failure(ControlError::busy); }, 1, 3,
         "The purifier did not confirm this change. Open Nimbral to check its connection."},
        {"confirmed", purifier, [] { return devicesReply({}); }, 1, std::nullopt, QString()},
        {"confirmed with nothing in the answer", purifier, [] { return ControlReply{}; }, 1,
         std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingBridge bridge;
        bridge.answer = c.answer;
        int reloads = 0;
        // The reload callback only counts how often it is called.
        const PurifierIntents intents(bridge.call(), [&] { ++reloads; });
        std::optional<int> code;
        QString description;
        try {
            intents.sendPurifierChange(ControlAction::setPower, c.purifier, true);
        } catch (const IntentError& error) {
            code = error.code();
            description = error.localizedDescription();
            // Every error, whatever its code, carries the same domain.
            EXPECT_EQ(error.domain(), QStringLiteral("Nimbral"));
        }
        // Without a purifier nothing is sent; in every other case exactly one request goes out,
        // failure or not.
        EXPECT_EQ(bridge.sent.size(), c.sends);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(description, c.description);
        // Only a confirmed change reloads, and then everything once.
        EXPECT_EQ(reloads, c.code ? 0 : 1);
    }
}

TEST(PurifierIntentsTest, SetIntentsSendTheirActionForThePurifierOnly) {
    RecordingBridge bridge;
    // The default answer confirms, so both changes succeed and call this null reload callback's
    // place without it being set.
    const PurifierIntents intents(bridge.call(), nullptr);
    SetPurifierPower power(PurifierEntity{kSerial, QStringLiteral("Bedroom")});
    power.value = false;
    power.perform(intents);
    SetPurifierAuto automatic(PurifierEntity{kSerial, QStringLiteral("Bedroom")});
    automatic.value = true;
    automatic.perform(intents);
    ASSERT_EQ(bridge.sent.size(), 2);
    // Only the action name, serial and value are filled in; the entity's display name never
    // reaches the request.
    EXPECT_EQ(bridge.sent[0],
              (ControlRequest{QStringLiteral("set_power"), kSerial, false, {}, {}, {}, {}}));
    EXPECT_EQ(bridge.sent[1],
              (ControlRequest{QStringLiteral("set_auto_mode"), kSerial, true, {}, {}, {}, {}}));
}

TEST(PurifierQueryTest, ResolvesSuggestsAndDefaultsFromOneListing) {
    const double now = 1'800'000'000.0;
    const DeviceSnapshot office =
        reportingSnapshot(QStringLiteral("B-2"), QStringLiteral("Office"), {}, {}, now);
    const DeviceSnapshot bedroom =
        reportingSnapshot(QStringLiteral("A-1"), QStringLiteral("Bedroom"), {}, {}, now);
    const ControlRequest listing{QStringLiteral("list_devices"), {}, {}, {}, {}, {}, {}};
    RecordingBridge bridge;
    const PurifierQuery query(bridge.call());

    bridge.answer = [&] {
        return devicesReply({bedroom, office});
    };
    // Results keep the order asked for: C-3 is not in the listing and gets the fallback name
    // "Purifier", while B-2 takes its listed name.
    EXPECT_EQ(query.entities({QStringLiteral("C-3"), QStringLiteral("B-2")}),
              (QList<PurifierEntity>{{QStringLiteral("C-3"), QStringLiteral("Purifier")},
                                     {QStringLiteral("B-2"), QStringLiteral("Office")}}));
    EXPECT_EQ(query.suggestedEntities(),
              (QList<PurifierEntity>{{QStringLiteral("A-1"), QStringLiteral("Bedroom")},
                                     {QStringLiteral("B-2"), QStringLiteral("Office")}}));
    // With two devices listed, there is no default.
    EXPECT_EQ(query.defaultResult(), std::nullopt); // two paired: no default

    bridge.answer = [&] {
        return devicesReply({office});
    };
    // With exactly one device listed, that device becomes the default.
    EXPECT_EQ(query.defaultResult(),
              (PurifierEntity{QStringLiteral("B-2"), QStringLiteral("Office")}));
    for (const ControlRequest& request : bridge.sent) {
        EXPECT_EQ(request, listing);
    }
    // entities(), suggestedEntities() and the two defaultResult() calls each fetch their own
    // listing, which makes four requests.
    EXPECT_EQ(bridge.sent.size(), 4); // one request each, nothing cached
}

TEST(PurifierQueryTest, NeverFails) {
    // A thrown app error, an unreadable reply, a refusal and an empty listing must all give the
    // same harmless results.
    const std::function<ControlReply()> answers[] = {
        []() -> ControlReply { throw ControlException(ControlError::appUnavailable); },
        []() -> ControlReply { throw JsonDecodeError(QStringLiteral("reply")); },
        [] { return ControlReply::failure(ControlError::busy); },
        [] { return devicesReply({}); },
    };
    for (const auto& answer : answers) {
        RecordingBridge bridge;
        bridge.answer = answer;
        const PurifierQuery query(bridge.call());
        // Requested serials still come back, each with the fallback name.
        EXPECT_EQ(query.entities({QStringLiteral("A-1")}),
                  (QList<PurifierEntity>{{QStringLiteral("A-1"), QStringLiteral("Purifier")}}));
        EXPECT_TRUE(query.suggestedEntities().isEmpty());
        EXPECT_EQ(query.defaultResult(), std::nullopt);
    }
}

} // namespace
} // namespace nimbral::test
