/*
 * Makes a certificate authority and a server certificate with three openssl runs in the given
 * folder. The first makes a self-signed authority, the second a server key and signing request,
 * and the third has the authority sign that request with the extensions file applied. Each run
 * starts only if the one before it succeeded, and a failure is reported through ADD_FAILURE
 * instead of an exception. The accessors reread the PEM files on every call, so a missing file
 * gives a null certificate or key.
 */
#include "tests/support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

bool runOpenssl(const QStringList& arguments) {
    QProcess process;
    // Merging the channels puts openssl's error output into the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A timeout after 30 seconds, a crash and a nonzero exit code are all treated as failure.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificates::TestCertificates(const QString& directory, const QString& hostName)
    : TestCertificates(directory, hostName, {QStringLiteral("DNS:") + hostName}) {}

TestCertificates::TestCertificates(const QString& directory, const QString& commonName,
                                   const QStringList& subjectAltNames) {
    const QDir dir(directory);
    caFile_ = dir.filePath(QStringLiteral("ca.crt"));
    certificateFile_ = dir.filePath(QStringLiteral("server.crt"));
    keyFile_ = dir.filePath(QStringLiteral("server.key"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString request = dir.filePath(QStringLiteral("server.csr"));
    const QString extensions = dir.filePath(QStringLiteral("server.ext"));
    // P-256 EC keys written without a passphrase (-nodes), so key() can load server.key with no
    // password.
    const QStringList ecKey = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << extensions.toStdString();
        return;
    }
    ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\n"
                             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
                  .arg(subjectAltNames.join(QLatin1Char(',')))
                  .toUtf8());
    ext.close();

    // Both certificates are valid for two days. -CAcreateserial writes a serial file for the
    // authority alongside its files.
    runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
               QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caFile_,
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Nimbral test authority")}) &&
        runOpenssl(QStringList{QStringLiteral("req")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), keyFile_, QStringLiteral("-out"), request,
                               QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName}) &&
        runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), caFile_, QStringLiteral("-CAkey"), caKey,
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certificateFile_,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    extensions});
}

QSslCertificate TestCertificates::authority() const {
    return QSslCertificate(readAll(caFile_), QSsl::Pem);
}

QSslCertificate TestCertificates::certificate() const {
    return QSslCertificate(readAll(certificateFile_), QSsl::Pem);
}

QSslKey TestCertificates::key() const {
    // Read as an EC key to match the "-newkey ec" options used above.
    return QSslKey(readAll(keyFile_), QSsl::Ec, QSsl::Pem);
}

} // namespace nimbral::test
