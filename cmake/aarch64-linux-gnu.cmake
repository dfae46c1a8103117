# Cross build for 64-bit ARM Linux (AArch64: a Raspberry Pi 3, 4 or 5 with
# a 64-bit system, and other ARM boards) with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 architecture's libraries installed
# beside the build machine's (dpkg --add-architecture arm64; libspng-dev,
# libjpeg62-turbo-dev, libgtest-dev and libstdc++6 of arm64, found by the
# cross pkg-config and in /usr/lib/aarch64-linux-gnu). The tests run under
# qemu-user (Debian qemu-user): ctest runs each test program through it, and
# the tests run the tool through it too (CMakeLists.txt).
#   cmake --preset aarch64 && cmake --build --preset aarch64 && ctest --preset aarch64
# The Python module is built for the target's Python, which the configure
# step is given: -DVANDIC_TARGET_PYTHON=DIR/python3 after
# tools/arm64_python.sh DIR (python/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the target")
# The target's own programs and libraries; the build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The emulator. The programs run on the arm64 architecture's own dynamic
# loader and libraries (libc6, libstdc++6 and libgcc-s1 of arm64, which the
# picture libraries of arm64 bring or need), found where a Debian arm64
# system has them: the cross compiler's copies in /usr/aarch64-linux-gnu
# (qemu's -L) are for linking, and their loader does not go with the C
# library of arm64 that the picture libraries are linked against.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
