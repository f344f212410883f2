#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace nimbral::test {

// A throwaway certificate authority and one server certificate it signed for a host name,
// made with the openssl command in a test's own folder. Nothing is trusted system-wide: a
// client trusts the authority only when the test hands it over.
class TestCertificates {
public:
    // Fails the calling test when openssl does not produce the files.
    TestCertificates(const QString& directory, const QString& hostName);
    // The same with the server certificate's names given as subjectAltName entries
    // ("DNS:localhost", "IP:127.0.0.1").
    TestCertificates(const QString& directory, const QString& commonName,
                     const QStringList& subjectAltNames);

    QString caFile() const { return caFile_; }
    QString certificateFile() const { return certificateFile_; }
    QString keyFile() const { return keyFile_; }

    QSslCertificate authority() const;
    QSslCertificate certificate() const;
    QSslKey key() const;

private:
    QString caFile_;
    QString certificateFile_;
    QString keyFile_;
};

} // namespace nimbral::test
