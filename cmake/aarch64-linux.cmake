# Cross-compiles for Linux on ARM64 (Debian's g++-aarch64-linux-gnu) and runs the built programs
# under qemu (Debian's qemu-user): the plain C++ paths on a CPU without SSE2 or AVX2.
#   cmake --preset arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static, so that qemu needs no ARM64 libraries at run time; the zone files are the host's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(LOGCONV_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${LOGCONV_QEMU}")
