#pragma once

#include <QString>

namespace nimbral::sign_in {

// Every sentence the sign-in shows. None of them carries anything the user typed or the
// service sent, apart from the status number of a refused device-list request.
QString invalidRequestSentence();
QString beginFailedSentence();
QString completeFailedSentence();
QString deviceListRejectedSentence(qint64 status);
QString deviceListUnreadableSentence();
QString deviceListNotDownloadedSentence();

} // namespace nimbral::sign_in
