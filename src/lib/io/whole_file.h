// A file read whole into memory, never beyond a bound: for the small files a
// user names (keys, credentials, profiles, definition lists), so that a
// device or a pipe without end fails at the bound instead of filling memory.
//
//   auto text = io::ReadWholeFile(file, "key file", path, 1 << 20);
//   if (!text) return text.error();  // "key file /dev/zero is over the 1048576 byte limit"
#ifndef CORVANE_LIB_IO_WHOLE_FILE_H_
#define CORVANE_LIB_IO_WHOLE_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::io {

// The rest of the open file `file`, from where it stands to its end, when
// that is at most `limit` bytes. Reading stops one byte past the limit, so
// at most `limit` + 1 bytes are ever held; that much address space is set
// aside at once, and only what the file fills of it becomes memory. A
// longer file fails with "<kind> <path> is over the <limit> byte limit", a
// failed read with "read <path>: <reason>".
errors::Result<std::string> ReadWholeFile(std::FILE* file, std::string_view kind, std::string_view path,
                                          size_t limit);

}  // namespace corvane::lib::io

#endif  // CORVANE_LIB_IO_WHOLE_FILE_H_
