#pragma once

#include "tests/support/account_service/fake_account_service.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace nimbral::test {

// The account service's routes and the answers of a service on which sign-in works, for
// the tests that sign in against the fake account service.
namespace account_service {

inline const QString kCheckPath =
    QStringLiteral("/v1/provisioningservice/application/Android/version");
inline const QString kStatusPath = QStringLiteral("/v3/userregistration/email/userstatus");
inline const QString kAuthPath = QStringLiteral("/v3/userregistration/email/auth");
inline const QString kVerifyPath = QStringLiteral("/v3/userregistration/email/verify");
inline const QString kManifestPath = QStringLiteral("/v3/manifest");
inline const QString kIotPath = QStringLiteral("/v2/authorize/iot-credentials");
inline const QString kGet = QStringLiteral("GET");
inline const QString kPost = QStringLiteral("POST");

inline const QString kChallenge = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
inline const QString kToken = QStringLiteral("tok-5fe2b7c1a9");

// A JSON answer with its content type.
ScriptedAnswer jsonAnswer(const QByteArray& body, int status = 200);
QByteArray compact(const QJsonValue& value);

// One purifier of the account's manifest, named "Purifier <serial>".
QJsonObject manifestEntry(const QString& serial, const QString& product, const QString& credential);
// The cloud credentials the service gives for one purifier.
QJsonObject cloudAnswer(const QString& endpoint);

// A service on which both steps succeed: the check, the account status, the code request
// with kChallenge, the verification with kToken, and `manifest` as the device list.
void scriptHealthyService(FakeAccountService& service, const QJsonArray& manifest);

} // namespace account_service
} // namespace nimbral::test
