# The Win32 module: no C runtime, own entry point, system import libraries and libgcc only.
enable_language(RC)
include_directories(${KEXSFX_GENERATED_DIR})  # the version resource of kexsfx.rc
file(GLOB WIN32_SOURCES CONFIGURE_DEPENDS ${SRC}/platform/win32/*.cpp)
file(GLOB FRONTEND_WIN32_SOURCES CONFIGURE_DEPENDS ${SRC}/frontend/win32/*.cpp ${SRC}/htmlview/win32/*.cpp)

# The module runs on one thread whose whole stack is committed when the process
# starts: frames larger than a page then need no probing, so arguments are pushed
# instead of stored (6 KB less code). Whatever links modulecore takes MODULE_STACK_OPTIONS.
set(MODULE_STACK_OPTIONS -Xlinker --stack=0x200000,0x200000)
set(MODULE_COMPILE_OPTIONS
  -mno-stack-arg-probe -mno-accumulate-outgoing-args
  -Os -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-stack-protector -fno-ident -ffunction-sections
  -Wall -Wextra -Wno-unused-parameter -Wno-cast-function-type)
set(MODULE_LINK_OPTIONS
  -nostdlib -static -Wl,--gc-sections -Wl,--entry=_moduleEntry@0 -Wl,--enable-stdcall-fixup
  -Wl,--disable-runtime-pseudo-reloc -s ${MODULE_STACK_OPTIONS})
# Only DLLs the loader always takes from the system directory; the others are loaded
# at run time from there (frontend/win32/system_dll.h).
set(MODULE_LIBRARIES kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 uuid gcc)

# Code that is not on the data path is built for size alone.
file(GLOB SIZE_FIRST_SOURCES CONFIGURE_DEPENDS ${SRC}/frontend/*.cpp ${SRC}/frontend/win32/*.cpp
  ${SRC}/htmlview/*.cpp ${SRC}/htmlview/win32/*.cpp ${SRC}/extract/*.cpp ${SRC}/archive/*.cpp ${SRC}/core/*.cpp
  ${SRC}/platform/*.cpp ${SRC}/platform/win32/*.cpp)
set_source_files_properties(${SIZE_FIRST_SOURCES} PROPERTIES COMPILE_OPTIONS "-Oz;-fno-jump-tables")

add_library(modulecore STATIC ${PORTABLE_SOURCES} ${WIN32_SOURCES})
target_include_directories(modulecore PUBLIC ${SRC})
target_compile_options(modulecore PUBLIC ${MODULE_COMPILE_OPTIONS})

add_executable(kexsfx WIN32 ${FRONTEND_WIN32_SOURCES} ${SRC}/resources/kexsfx.rc)
target_link_libraries(kexsfx PRIVATE modulecore ${MODULE_LIBRARIES})
target_link_options(kexsfx PRIVATE ${MODULE_LINK_OPTIONS} -mwindows -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/resources_last.ld)
set_property(TARGET kexsfx APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/resources_last.ld)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/win32/CMakeLists.txt)
  add_subdirectory(tests/win32)
endif()
