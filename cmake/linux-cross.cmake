# What the toolchain files for Linux on other processors share; each names
# its processor (CMAKE_SYSTEM_PROCESSOR, as `uname -m` prints it there), its
# GNU triplet (LEVELCAP_TRIPLET, the prefix of Debian's g++-<triplet>) and
# its QEMU user-mode emulator (LEVELCAP_QEMU, as in qemu-<arch>), then
# includes this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${LEVELCAP_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LEVELCAP_TRIPLET}-g++)

# Libraries and headers come from the target's tree, programs (the
# emulator, gzip, the archivers CPack runs) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LEVELCAP_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A NAS has an old C library and no compiler: the tool is linked statically
# (cmake/linux-static.cmake) and needs nothing from the machine it runs on.
set(LEVELCAP_STATIC ON)

# The emulator runs what is built here. Debian's qemu-user-static holds the
# emulators linked statically, qemu-user the same ones linked against this
# machine's libraries, in a quarter of the space, and either will do. The
# static one is taken when both are there: then the system's binfmt_misc
# entries, if any, are qemu-user-static's (the dynamic ones' entries cannot
# be installed beside it), so the tests run the tool under the emulator that
# running the binary by its name would.
find_program(LEVELCAP_EMULATOR NAMES qemu-${LEVELCAP_QEMU}-static qemu-${LEVELCAP_QEMU}
  DOC "QEMU's user-mode emulator for ${CMAKE_SYSTEM_PROCESSOR}")
if(LEVELCAP_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LEVELCAP_EMULATOR})
endif()
