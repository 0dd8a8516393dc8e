# What the package holds besides the programs and the pack, and the Debian
# package itself, included by the top CMakeLists.txt: the manual pages, the
# README, the changelog, the copyright file and the sysop's guides,
# installed as Debian keeps them; the maintainer the changelog and the
# control file name; cpack -G DEB's settings.

# Manual pages, in the man page source format, and the documents, installed
# compressed as Debian keeps them: the README, the changelog and the
# copyright file (which Debian keeps as it is).
include(GNUInstallDirs)
foreach(page mindlot.6 mindlot-host.1 mindlot-que.1)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND MINDLOT_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man-pages ALL DEPENDS ${MINDLOT_MAN_PAGES})

# The package's maintainer, in the changelog and the control file: the
# person who builds it, as Debian's tools take it: -DMINDLOT_MAINTAINER,
# else DEBFULLNAME and DEBEMAIL, else git's identity for this checkout, else
# the author of its last commit. None of them is made up here.
if(NOT MINDLOT_MAINTAINER)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(MINDLOT_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      foreach(how "config;user.name" "config;user.email" "log;-1;--format=%an" "log;-1;--format=%ae")
        execute_process(COMMAND ${GIT_EXECUTABLE} ${how} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
          OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        list(APPEND MINDLOT_GIT_IDS "${value}")
      endforeach()
      list(GET MINDLOT_GIT_IDS 0 name)
      list(GET MINDLOT_GIT_IDS 1 mail)
      if(NOT name OR NOT mail)
        list(GET MINDLOT_GIT_IDS 2 name)
        list(GET MINDLOT_GIT_IDS 3 mail)
      endif()
      if(name AND mail)
        set(MINDLOT_MAINTAINER "${name} <${mail}>")
      endif()
    endif()
  endif()
endif()
if(NOT MINDLOT_MAINTAINER)
  set(MINDLOT_MAINTAINER "unknown")
  message(WARNING "No maintainer for the package: set DEBFULLNAME and DEBEMAIL, "
    "or -DMINDLOT_MAINTAINER=\"Name <address>\", before cpack")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz ${CMAKE_BINARY_DIR}/doc/README.md.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/doc/changelog.Debian
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/doc/README.md
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/doc/README.md
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.Debian ${CMAKE_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz
  ${CMAKE_BINARY_DIR}/doc/README.md.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md.gz ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz
  ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sysop's guides beside the README, compressed the same way, so the
# README's links lead to them on an installed system too.
file(GLOB MINDLOT_GUIDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
foreach(guide ${MINDLOT_GUIDES})
  get_filename_component(name ${guide} NAME)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/docs/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc/docs
    COMMAND ${CMAKE_COMMAND} -E copy ${guide} ${CMAKE_BINARY_DIR}/doc/docs/${name}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/doc/docs/${name}
    DEPENDS ${guide}
    VERBATIM)
  list(APPEND MINDLOT_GUIDES_GZ ${CMAKE_BINARY_DIR}/doc/docs/${name}.gz)
endforeach()
add_custom_target(guides ALL DEPENDS ${MINDLOT_GUIDES_GZ})
install(FILES ${MINDLOT_GUIDES_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
  RENAME mindlot)

# The Debian package: cpack -G DEB in the build directory makes
# mindlot_<version>-<revision>_<arch>.deb of everything installed above,
# under /usr. Build it from a runtime-only build (-DMINDLOT_TESTS=OFF).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mindlot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${MINDLOT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "quiz door game for multi-node bulletin-board hosts")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Mindlot asks a caller ten questions worth random points and a bonus\nquestion to all who get ten right, and keeps one high score for all\nnodes. It runs under any host that writes XTRN.DAT, DOOR32.SYS or\nDOOR.SYS, on standard I/O or the caller's socket. The package holds\nthe door, mindlot-que for question files, mindlot-host for trying the\ndoor, and the question pack with MINDLOT.CFG.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The dependencies come from dpkg-shlibdeps on the programs, at cpack time.
set(MINDLOT_PROGRAMS "$<TARGET_FILE:mindlot> $<TARGET_FILE:mindlot-que> $<TARGET_FILE:mindlot-host>")
configure_file(packaging/shlibdeps.cmake.in ${CMAKE_BINARY_DIR}/shlibdeps.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/shlibdeps.cmake INPUT ${CMAKE_BINARY_DIR}/shlibdeps.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/shlibdeps.cmake)
set(CPACK_STRIP_FILES ON)
include(CPack)
