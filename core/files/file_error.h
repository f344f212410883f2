#pragma once

#include <stdexcept>

namespace nimbral {

// The stores' own refusals, numbered as the Cocoa file error codes that the app's messages
// and the companions already know. They carry no detail beyond the code: the caller words
// its own sentence.
enum class FileErrorCode : int {
    fileReadCorruptFile = 259,      // the content is refused
    fileReadTooLarge = 263,         // the file is over the store's size limit
    fileWriteInvalidFileName = 514, // the data to be saved is refused
    fileWriteOutOfSpace = 640,      // the data to be saved is over the size limit
};

class FileError : public std::runtime_error {
public:
    explicit FileError(FileErrorCode code);
    FileErrorCode code() const { return code_; }

private:
    FileErrorCode code_;
};

} // namespace nimbral
