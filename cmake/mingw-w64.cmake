# Cross-builds for Windows x86-64 with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_PREFIX_PATH="<Qt for MinGW>;<GoogleTest for MinGW>"
# The posix thread model is the one std::thread and std::mutex need. Packages
# are looked for only in the MinGW sysroot and in CMAKE_PREFIX_PATH, never in
# the host's own folders, whose Linux libraries would not link. With wine at
# hand the build runs its programs and tests under it (cmake/Windows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VXCAM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VXCAM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXCAM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VXCAM_MINGW_TRIPLE}-windres)

# The prefixes given on the command line are roots of their own, so that
# find_package and find_library look inside them while the host stays out.
set(CMAKE_FIND_ROOT_PATH /usr/${VXCAM_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
