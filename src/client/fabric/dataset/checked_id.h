// The identifier that the validating decoder last accepted on this thread.
//
// The framed scanner decodes a record and then checks its identifier on the
// same worker thread; when the decoder validated the record, the identifier
// was checked already, and the scanner takes that result instead of parsing
// the identifier again. The note is the identifier's text, so a record whose
// identifier changed in between (a wrapping decoder, a reused record) does
// not match and is checked anew.
#ifndef CORVANE_CLIENT_FABRIC_DATASET_CHECKED_ID_H_
#define CORVANE_CLIENT_FABRIC_DATASET_CHECKED_ID_H_

#include <string_view>

namespace corvane::client::fabric::dataset::internal {

// Notes that `id` passed the default registry's check on this thread.
void NoteCheckedID(std::string_view id);

// Whether `id` is the identifier last noted on this thread.
bool WasChecked(std::string_view id);

}  // namespace corvane::client::fabric::dataset::internal

#endif  // CORVANE_CLIENT_FABRIC_DATASET_CHECKED_ID_H_
