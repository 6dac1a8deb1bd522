# Host build: the portable core over the POSIX backend, kexpack, tests, fuzzers, benchmarks.
include(GNUInstallDirs)
# The module comes from the win32 build; `cmake --install` and the package take it from there.
set(KEXSFX_MODULE ${CMAKE_SOURCE_DIR}/build/win32/kexsfx.exe CACHE FILEPATH "The installer module to install")
set(KEXSFX_MODULE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/kexsfx)
set(KEXSFX_MODULE_INSTALL_FULLDIR ${CMAKE_INSTALL_FULL_DATADIR}/kexsfx)

file(GLOB POSIX_SOURCES CONFIGURE_DEPENDS ${SRC}/platform/posix/*.cpp)
add_library(kexcore STATIC ${PORTABLE_SOURCES} ${POSIX_SOURCES})
target_include_directories(kexcore PUBLIC ${SRC})
target_compile_options(kexcore PRIVATE -Wall -Wextra -Wno-unused-parameter -fno-exceptions -fno-rtti)

enable_testing()
add_subdirectory(tools/kexpack)
add_subdirectory(tests)
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
include(cmake/install.cmake)
