# One Debian package of everything Install.cmake installs: `cpack -G DEB` in a release tree
# configured with CMAKE_INSTALL_PREFIX=/usr (./dev package does both).

set(VELMORA_PACKAGE_CONTACT "Velmora maintainers <maintainers@velmora.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-demo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "product presentation viewer, GIF codec and its command-line tool")
# Debian shows the description as it stands: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [=[
velmora-demo shows the Velmora product presentations full screen, slide after
slide; the slides are built into the program.
The package also holds the GIF codec the viewer is built on, a static C++20
library with its headers, a CMake package (GifCodec) and a pkg-config file
(gifcodec), and the command gifcodec over it, which inspects GIF files and
decodes, encodes, copies and greys them.]=])

# The staging folder becomes DESTDIR and the prefix stays the configured one, so what is
# written at install time (the pkg-config file) names the prefix the package is unpacked under.
# A Debian package lives under /usr: cpack refuses a tree configured for anywhere else.
set(CPACK_SET_DESTDIR ON)
set(CPACK_VELMORA_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
file(WRITE ${PROJECT_BINARY_DIR}/CPackChecks.cmake [=[
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_VELMORA_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "This tree installs under ${CPACK_VELMORA_INSTALL_PREFIX}; a Debian package "
                      "needs one configured with -DCMAKE_INSTALL_PREFIX=/usr (./dev package does that).")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackChecks.cmake)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the packages of the shared libraries the programs link (Qt 6, libpng,
# the C and C++ runtimes) with the versions they need; Debian's Qt GUI library brings its X11
# platform plugin with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(recommends)
if(TARGET velmora-demo)
  # The countdown box is laid out for Arial's metrics, which Liberation Sans shares; without it
  # the viewer falls back to another sans face.
  list(APPEND recommends fonts-liberation2)
endif()
if(TARGET gifcodec_tool)
  # What loads gifcodec's completion when the command is first completed.
  list(APPEND recommends bash-completion)
endif()
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
