#pragma once

#include <QString>

// The system's error numbers (errno) as text for the user, in the interface language: a
// full disk, a file-size limit or a refused permission each read as what they are, never as
// "Unknown error". Numbers without a text of our own fall back to the C library's message.
namespace SystemError {

// The text for `code`, e.g. ENOSPC → "There is no space left on the disk." in English.
QString text(int code);

// The symbolic name of `code` ("ENOSPC"), or the number when the system has no name for it.
QString name(int code);

// The C library's English text for `code` ("No space left on device"), whatever the interface
// language and the locale: for log lines, which are read in English.
QString englishText(int code);

}  // namespace SystemError
