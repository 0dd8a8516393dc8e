# Cross build for 32-bit ARM with hardware floating point (Raspberry Pi OS
# 32-bit, Pi 2 and later):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake
# scripts/cross armhf installs what it needs and does the whole run.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(MINDLOT_TRIPLE arm-linux-gnueabihf)
set(MINDLOT_DEB_ARCH armhf)
set(MINDLOT_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
# GCC notes that a change of version 7.1 in how some arguments are passed
# on this architecture; every object of the build comes from this compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
