/*
 * Builds the exception for a store refusal, naming its numeric code.
 */
#include "core/files/file_error.h"

#include <string>

namespace nimbral {

FileError::FileError(FileErrorCode code)
    : std::runtime_error("file error " + std::to_string(static_cast<int>(code))), code_(code) {}

} // namespace nimbral
