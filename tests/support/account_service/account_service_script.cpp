/*
 * Builds the canned answers that sign-in tests give to the fake account service. One helper wraps
 * a body as a JSON answer, and others build one manifest entry and a cloud-credentials object.
 * scriptHealthyService registers one answer on each of the five routes a successful sign-in walks
 * through. Those routes use the header's path, challenge and token constants, so tests can compare
 * logged requests against the same values.
 */
#include "tests/support/account_service/account_service_script.h"

#include <QJsonDocument>

namespace nimbral::test::account_service {

// Every answer made here carries a Content-Type of application/json, and its status defaults to
// 200 from the header.
ScriptedAnswer jsonAnswer(const QByteArray& body, int status) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    answer.body = body;
    return answer;
}

// An array is serialized as an array document and anything else goes through toObject, so a scalar
// value yields the empty object "{}".
QByteArray compact(const QJsonValue& value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The credential is placed unchanged under connectedConfiguration.mqtt.localBrokerCredentials and
// the product under mqttRootTopicLevel; for serial "A1" the name becomes "Purifier A1".
QJsonObject manifestEntry(const QString& serial, const QString& product,
                          const QString& credential) {
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("Purifier ") + serial},
        {QStringLiteral("serialNumber"), serial},
        {QStringLiteral("connectedConfiguration"),
         QJsonObject{{QStringLiteral("mqtt"),
                      QJsonObject{{QStringLiteral("localBrokerCredentials"), credential},
                                  {QStringLiteral("mqttRootTopicLevel"), product}}}}},
    };
}

// Only the endpoint varies; the IoT credential fields are fixed strings, so every call yields the
// same credentials.
QJsonObject cloudAnswer(const QString& endpoint) {
    return QJsonObject{
        {QStringLiteral("Endpoint"), endpoint},
        {QStringLiteral("IoTCredentials"),
         QJsonObject{
             {QStringLiteral("ClientId"), QStringLiteral("5b0c4e0f-9c1f-4c43-8d55-0d9c1e1f0a11")},
             {QStringLiteral("CustomAuthorizerName"), QStringLiteral("CloudAuthorizer")},
             {QStringLiteral("TokenKey"), QStringLiteral("token-key")},
             {QStringLiteral("TokenSignature"), QStringLiteral("c2lnbmF0dXJl")},
             {QStringLiteral("TokenValue"),
              QStringLiteral("7d3a1a90-4a1c-4c8e-9f2e-2b2c8d9a0b1c")}}},
    };
}

void scriptHealthyService(FakeAccountService& service, const QJsonArray& manifest) {
    service.script(kGet, kCheckPath, jsonAnswer(R"({"version":"5.0"})"));
    service.script(
        kPost, kStatusPath,
        jsonAnswer(R"({"accountStatus":"ACTIVE","authenticationMethod":"EMAIL_PWD_2FA"})"));
    // Both the code-request and the verification answers carry a field beyond the ones named in
    // the header ("extra" and "account").
    service.script(kPost, kAuthPath,
                   jsonAnswer(compact(QJsonObject{{QStringLiteral("challengeId"), kChallenge},
                                                  {QStringLiteral("extra"), 1}})));
    service.script(
        kPost, kVerifyPath,
        jsonAnswer(compact(QJsonObject{{QStringLiteral("token"), kToken},
                                       {QStringLiteral("tokenType"), QStringLiteral("Bearer")},
                                       {QStringLiteral("account"), QStringLiteral("x")}})));
    // The manifest is sent exactly as given, only compacted; an empty array yields "[]".
    service.script(kGet, kManifestPath, jsonAnswer(compact(manifest)));
}

} // namespace nimbral::test::account_service
