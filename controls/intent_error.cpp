/*
 * Builds the exception a failed set intent throws: it keeps the code and the user's sentence,
 * which also becomes what().
 */
#include "controls/intent_error.h"

#include "controls/controls_texts.h"

#include <utility>

namespace nimbral {

IntentError::IntentError(Code code, QString localizedDescription)
    : std::runtime_error(localizedDescription.toStdString()), code_(code),
      description_(std::move(localizedDescription)) {}

QString IntentError::domain() const {
    return QString::fromUtf8(controls_texts::kErrorDomain);
}

} // namespace nimbral
