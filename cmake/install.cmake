# cmake --install: kexpack with its man page and bash completion (tools/kexpack) and
# the installer module from the win32 build. CPack makes the Debian package of them.
install(FILES ${KEXSFX_MODULE} DESTINATION ${KEXSFX_MODULE_INSTALL_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kexsfx)
set(CPACK_PACKAGE_VENDOR "kexsfx project")
set(CPACK_PACKAGE_CONTACT "kexsfx project <kexsfx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "kexpack puts the kexsfx installer module in front of an archive of your files and\n"
  "makes setup.exe; it also lists, tests and extracts such installers on Linux.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only to run the installers it makes on Linux.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
