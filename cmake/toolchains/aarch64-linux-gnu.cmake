# Cross-builds the release binaries for 64-bit ARM Linux on an x86-64 Debian machine, with
# Debian's cross compilers and the arm64 libraries installed beside the machine's own
# (multiarch: scripts/setup.sh --arch arm64). Programs the build runs (the picture tools, the
# VST3 manifest helper) run through qemu; the framework builds its own helper for the machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
