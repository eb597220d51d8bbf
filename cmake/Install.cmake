# What `cmake --install` puts under the prefix: the codec libraries with their public headers,
# a CMake package and a pkg-config file; the gifcodec command with its man page and bash
# completion; the viewer with its man page, desktop entry and icons; the copyright file and the
# changelog. Packaging.cmake turns the same set into a .deb.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The headers sit under a folder of the project's own name, and programs include them as
# <velmora/gif/GifCodec.h>, so that no other package's "gif/" or "platform/" can shadow them.
# The include folder given to programs is the one above velmora/; the public headers include
# each other by relative paths ("GifError.h", "../platform/Streams.h"), which hold both in the
# source tree and installed.
set(VELMORA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/velmora)
set(GIFCODEC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/GifCodec)

# Debian keeps man pages and changelogs compressed; man reads them so everywhere else too. -n
# leaves the name and time out of the header, so the same text gives the same bytes.
function(velmora_install_gzipped source name destination) # installs source as destination/name.gz
  set(copy ${PROJECT_BINARY_DIR}/gzipped/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzipped_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
function(velmora_install_manpage program)
  velmora_install_gzipped(docs/${program}.1 ${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# ---- The codec ----

# A bare libplatform.a would be a poor neighbour in a system library folder.
set_target_properties(platform PROPERTIES OUTPUT_NAME velmora-platform)
set_target_properties(colorreduction PROPERTIES OUTPUT_NAME velmora-colorreduction)

install(TARGETS platform colorreduction gifcodec
  EXPORT GifCodecTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Only the public units, the platform headers they include (directly or through each other),
# and the canvas and the picture holder, which held their types before they had headers of their
# own. The headers under each library's internal/ folder (the LZW coders, the reduction
# internals, the BMP layout, ...) stay private.
install(FILES gif/GifCodec.h gif/GifCompositor.h gif/GifError.h gif/GifFrameDecoder.h gif/GifOptimizer.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/gif)
install(FILES colour/ColorReduction.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/colour)
install(FILES platform/Bitmap.h platform/Canvas.h platform/Classes.h platform/Exceptions.h platform/Graphics.h
  platform/Picture.h platform/Streams.h
  DESTINATION ${VELMORA_INSTALL_INCLUDEDIR}/platform)

install(EXPORT GifCodecTargets
  NAMESPACE GifCodec::
  DESTINATION ${GIFCODEC_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/GifCodecConfig.cmake.in ${PROJECT_BINARY_DIR}/GifCodecConfig.cmake
  INSTALL_DESTINATION ${GIFCODEC_INSTALL_CMAKEDIR})
# The version is the project's; a new major version may change the API.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/GifCodecConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/GifCodecConfig.cmake ${PROJECT_BINARY_DIR}/GifCodecConfigVersion.cmake
  DESTINATION ${GIFCODEC_INSTALL_CMAKEDIR})

# The pkg-config file names the prefix it is installed under, which `cmake --install --prefix`
# may choose after configuring, so that line is written when installing; the rest now.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(GIFCODEC_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(GIFCODEC_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(GIFCODEC_PC_PREFIX "@GIFCODEC_PC_PREFIX@") # kept for the second pass
configure_file(cmake/gifcodec.pc.in ${PROJECT_BINARY_DIR}/gifcodec.pc.in @ONLY)
install(CODE "
  set(GIFCODEC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/gifcodec.pc.in\" \"${PROJECT_BINARY_DIR}/gifcodec.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/gifcodec.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The example is meant to be copied and built against the installed package.
install(FILES examples/CMakeLists.txt examples/greygif.cpp examples/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ---- The gifcodec command ----

if(TARGET gifcodec_tool)
  install(TARGETS gifcodec_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  velmora_install_manpage(gifcodec)

  # bash-completion loads a command's completion on first use from a file named after it.
  install(FILES tools/gifcodec/gifcodec.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME gifcodec)
endif()

# ---- The viewer ----

if(TARGET velmora-demo)
  install(TARGETS velmora-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  velmora_install_manpage(velmora-demo)
  install(FILES desktop/velmora-demo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The PNGs are renderings of the SVG: rsvg-convert -w N -h N velmora-demo.svg -o velmora-demo-N.png
  install(FILES desktop/velmora-demo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 256)
    install(FILES desktop/velmora-demo-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME velmora-demo.png)
  endforeach()
endif()

# ---- The package's own documents ----

# What Debian asks of every package in its documentation folder: the copyright file and the
# changelog.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
velmora_install_gzipped(packaging/changelog changelog.Debian ${CMAKE_INSTALL_DOCDIR})

include(Packaging)
