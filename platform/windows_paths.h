// How the Windows platform layer hands paths to the system's file functions: a path longer
// than the system's old limit goes in its \\?\ form, which the limit does not apply to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Full paths of this many UTF-16 code units or more go in the \\?\ form. Windows refuses file
// paths from 260 on (MAX_PATH, with the terminating NUL), and directory paths from 248 on
// (room for an 8.3 name is kept); below both, the path goes as it was given.
inline constexpr std::size_t LongPathFrom = 248;

// What to hand CreateFileW for the path `given`, whose full form (absolute, "." and ".."
// resolved, separators as backslashes) is `full`, as GetFullPathNameW gives it: `full` with
// \\?\ before it (\\?\UNC\ for \\server\share\...) where it is LongPathFrom long or longer;
// otherwise `given` unchanged, and always for a path that is already in the \\?\ form and for
// devices (NUL, CON, COM1, \\.\...), whose full form begins with \\.\.
std::wstring LongPathForm(std::wstring_view given, std::wstring_view full);

// The same for `given` alone, its full form asked of the system (relative paths from the
// current directory); `given` unchanged where the system has no full form for it.
std::wstring PathToOpen(const std::wstring& given);

}  // namespace platform
