# Cross build for 64-bit ARM (Raspberry Pi 3 and later on a 64-bit OS):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/arm64.cmake
# scripts/cross arm64 installs what it needs and does the whole run.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MINDLOT_TRIPLE aarch64-linux-gnu)
set(MINDLOT_DEB_ARCH arm64)
set(MINDLOT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
