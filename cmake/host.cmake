# Host build: the portable core over the POSIX backend, kexpack, tests, fuzzers, benchmarks.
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
