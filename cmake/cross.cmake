# What both cross builds share (cmake/arm64.cmake and cmake/armhf.cmake set
# MINDLOT_TRIPLE, MINDLOT_DEB_ARCH and MINDLOT_QEMU, then include this).
# Debian's cross compilers search the multiarch directories of their own
# architecture (/usr/include/TRIPLE, /usr/lib/TRIPLE), where
# `apt-get install libfoo-dev:ARCH` puts the libraries, so no sysroot is
# needed; pkg-config is pointed at the same directories. The programs built
# (the question pack's builder at build time, the tests under CTest) run
# through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${MINDLOT_TRIPLE}-g++)
set(CMAKE_C_COMPILER ${MINDLOT_TRIPLE}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${MINDLOT_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR ${MINDLOT_QEMU})

# Only the foreign architecture's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MINDLOT_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Programs come from the build machine, libraries and headers from the
# target's multiarch directories only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Debian's tools asked during the build (dpkg-buildflags, dpkg-architecture)
# answer for the target, not for the build machine.
set(ENV{DEB_HOST_ARCH} ${MINDLOT_DEB_ARCH})

# The package's architecture field and file name (cpack would otherwise ask
# dpkg, which names the build machine's).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MINDLOT_DEB_ARCH})
