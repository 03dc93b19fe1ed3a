# Cross-compiles for Windows x86-64 with mingw-w64 and runs the built programs under wine.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model: GoogleTest needs std::mutex, which the win32 one lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: the programs import only system DLLs (KERNEL32, msvcrt, SHELL32), which every
# Windows has. A dynamic build needs libstdc++-6.dll and libgcc_s_seh-1.dll beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine runs test programs, including GoogleTest's discovery at build time. WINEDEBUG=-all
# keeps wine's own messages (and Debian's wine32 hint) out of standard error; a UTF-8 host
# locale lets non-ASCII arguments and file names through (and keeps wine's system messages in
# English). A private prefix in the build tree leaves the user's ~/.wine alone; the tests'
# fixture (or tools/test-windows.sh) prepares it and its server.
set(LOGCONV_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "wine prefix for the test runs")
find_program(LOGCONV_WINE wine REQUIRED)
find_program(LOGCONV_ENV env REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${LOGCONV_ENV};WINEPREFIX=${LOGCONV_WINEPREFIX};WINEDEBUG=-all;LC_ALL=C.UTF-8;${LOGCONV_WINE}")
