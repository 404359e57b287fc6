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

}  // namespace SystemError
