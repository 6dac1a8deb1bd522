# `kexpack messages --template` lists the dialog texts of the module's resource script,
# so the script is built into kexpack: one source for the module and its translators.
set(KEXSFX_RC ${CMAKE_SOURCE_DIR}/src/resources/kexsfx.rc)
set(KEXSFX_RC_HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/kexsfx_rc.h)
add_custom_command(OUTPUT ${KEXSFX_RC_HEADER}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KEXSFX_RC} -DOUTPUT=${KEXSFX_RC_HEADER}
          -DNAME=kexsfxResourceScript -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake
  DEPENDS ${KEXSFX_RC} ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake
  COMMENT "Embedding the module's resource script")
target_sources(kexpack PRIVATE messages_template.cpp ${KEXSFX_RC_HEADER})
target_include_directories(kexpack PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
