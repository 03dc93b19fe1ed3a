// What the values of a checked export mean: Json records, and kind faults.
#pragma once

#include "input/json.h"
#include "result.h"

namespace input {

// Maps the first value of `bytes`, whose syntax is checked sound (zero bytes follow the data),
// onto `entries`: an array (or null) of objects (or nulls) whose members set Ip, Name, Port and
// Timestamp; members that no field takes are skipped. Texts refer to `bytes` where they read as
// themselves, so `bytes` must live as long as the entries. Fails with the first value of the
// wrong kind in document order ("json: cannot unmarshal ..."); nothing after it is mapped.
Outcome MapValue(const unsigned char* bytes, Entries& entries);

}  // namespace input
