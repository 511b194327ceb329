# Installing Varnolt and packaging it as a .deb.
#
# Layout under the prefix:
#   lib/varnolt/varnolt, lib/varnolt/varnolt-check   the programs
#   lib/varnolt/examples -> ../../share/varnolt/examples
#   bin/varnolt, bin/varnolt-check -> ../lib/varnolt/...
#   share/varnolt/examples/                            the bundled examples
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1,
#   share/bash-completion/completions, share/doc/varnolt
#
# The window starts both folder lists where the running program really is
# (symlinks resolved), so the programs live in a folder of their own with the
# examples one double-click away, as in the build tree's bin/.

include(GNUInstallDirs)

# Two binary packages: varnolt (the programs, the library and its headers)
# and python3-varnolt (the Python package, component python).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME varnolt)

set(VARNOLT_INSTALL_PROGRAM_DIR "lib/varnolt" CACHE STRING "Folder of the programs, relative to the prefix")
set(VARNOLT_INSTALL_EXAMPLES_DIR "${CMAKE_INSTALL_DATADIR}/varnolt/examples")
set(VARNOLT_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/varnolt")
foreach(dir VARNOLT_INSTALL_PROGRAM_DIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR CMAKE_INSTALL_MANDIR)
  if(IS_ABSOLUTE "${${dir}}")
    # The links between bin/, the program folder and the examples are relative.
    message(FATAL_ERROR "${dir} must be relative to the prefix, not \"${${dir}}\"")
  endif()
endforeach()

# The project has no home on the web: the package names none, and the
# AppStream metadata no home page or screenshot (whose address would be
# there). AppStream wants a reversed domain as the id, so it keeps one that
# stands for none. Debian wants an address beside the maintainer's name.
set(VARNOLT_APPSTREAM_ID "org.example.varnolt")
set(VARNOLT_MAINTAINER "Varnolt developers <maintainers@varnolt.example.org>")

set(VARNOLT_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VARNOLT_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${VARNOLT_PACKAGING_OUT})

# Directories created on install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The release date is that of the changelog's newest entry, so the manual
# pages and the AppStream release carry the date the version was made.
file(STRINGS ${VARNOLT_PACKAGING_DIR}/changelog VARNOLT_CHANGELOG_TOP LIMIT_COUNT 1)
file(STRINGS ${VARNOLT_PACKAGING_DIR}/changelog VARNOLT_CHANGELOG_TRAILERS REGEX "^ -- ")
list(GET VARNOLT_CHANGELOG_TRAILERS 0 VARNOLT_CHANGELOG_TRAILER)
if(NOT VARNOLT_CHANGELOG_TRAILER MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in \"${VARNOLT_CHANGELOG_TRAILER}\"")
endif()
set(VARNOLT_DAY "${CMAKE_MATCH_1}")
set(VARNOLT_MONTH_NAME "${CMAKE_MATCH_2}")
set(VARNOLT_YEAR "${CMAKE_MATCH_3}")
set(VARNOLT_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND VARNOLT_MONTHS "${VARNOLT_MONTH_NAME}" VARNOLT_MONTH)
if(VARNOLT_MONTH LESS 0)
  message(FATAL_ERROR "packaging/changelog: no month \"${VARNOLT_MONTH_NAME}\"")
endif()
math(EXPR VARNOLT_MONTH "${VARNOLT_MONTH} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" VARNOLT_MONTH "${VARNOLT_MONTH}")
string(REGEX REPLACE "^([0-9])$" "0\\1" VARNOLT_DAY "${VARNOLT_DAY}")
set(VARNOLT_RELEASE_DATE "${VARNOLT_YEAR}-${VARNOLT_MONTH}-${VARNOLT_DAY}")
if(NOT VARNOLT_CHANGELOG_TOP MATCHES "^varnolt \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog has no entry for version ${PROJECT_VERSION} yet")
endif()

# bin/ holds links into the program folder; they are made here and installed
# as links.
set(VARNOLT_PROGRAMS varnolt-check)
if(VARNOLT_GUI)
  list(APPEND VARNOLT_PROGRAMS varnolt)
endif()
file(RELATIVE_PATH VARNOLT_BIN_TO_PROGRAMS /p/${CMAKE_INSTALL_BINDIR} /p/${VARNOLT_INSTALL_PROGRAM_DIR})
file(RELATIVE_PATH VARNOLT_PROGRAMS_TO_EXAMPLES /p/${VARNOLT_INSTALL_PROGRAM_DIR} /p/${VARNOLT_INSTALL_EXAMPLES_DIR})
file(MAKE_DIRECTORY ${VARNOLT_PACKAGING_OUT}/bin ${VARNOLT_PACKAGING_OUT}/programs)
foreach(program ${VARNOLT_PROGRAMS})
  file(CREATE_LINK ${VARNOLT_BIN_TO_PROGRAMS}/${program} ${VARNOLT_PACKAGING_OUT}/bin/${program} SYMBOLIC)
  install(FILES ${VARNOLT_PACKAGING_OUT}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
file(CREATE_LINK ${VARNOLT_PROGRAMS_TO_EXAMPLES} ${VARNOLT_PACKAGING_OUT}/programs/examples SYMBOLIC)
install(FILES ${VARNOLT_PACKAGING_OUT}/programs/examples DESTINATION ${VARNOLT_INSTALL_PROGRAM_DIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${VARNOLT_INSTALL_EXAMPLES_DIR})

# The manual pages name installed paths, so they are filled in at install
# time, when the prefix is known (make install's PREFIX, /usr for the .deb).
# Each install writes its own scratch copy, so installs may run side by side.
foreach(page varnolt-check varnolt)
  if(page STREQUAL "varnolt" AND NOT VARNOLT_GUI)
    continue()
  endif()
  install(CODE "
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(VARNOLT_RELEASE_DATE \"${VARNOLT_RELEASE_DATE}\")
    set(VARNOLT_FULL_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/${VARNOLT_INSTALL_PROGRAM_DIR}\")
    set(VARNOLT_FULL_EXAMPLES_DIR \"\${CMAKE_INSTALL_PREFIX}/${VARNOLT_INSTALL_EXAMPLES_DIR}\")
    set(VARNOLT_FULL_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${VARNOLT_INSTALL_DOC_DIR}\")
    string(RANDOM LENGTH 12 scratch)
    set(scratch \"${VARNOLT_PACKAGING_OUT}/man-\${scratch}\")
    configure_file(\"${VARNOLT_PACKAGING_DIR}/man/${page}.1.in\" \"\${scratch}/${page}.1\" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND gzip -9n \"\${scratch}/${page}.1\" COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL \"\${scratch}/${page}.1.gz\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
    file(REMOVE_RECURSE \"\${scratch}\")")
endforeach()

install(FILES ${VARNOLT_PACKAGING_DIR}/varnolt-check.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME varnolt-check)

# The changelog goes in compressed, without a time stamp, as Debian keeps it.
add_custom_command(OUTPUT ${VARNOLT_PACKAGING_OUT}/changelog.gz
  COMMAND gzip -9n -c ${VARNOLT_PACKAGING_DIR}/changelog > ${VARNOLT_PACKAGING_OUT}/changelog.gz
  DEPENDS ${VARNOLT_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog")
set(VARNOLT_PACKAGING_OUTPUTS ${VARNOLT_PACKAGING_OUT}/changelog.gz)
install(FILES ${VARNOLT_PACKAGING_DIR}/copyright ${VARNOLT_PACKAGING_OUT}/changelog.gz
        DESTINATION ${VARNOLT_INSTALL_DOC_DIR})
# What varnolt-check --format jsonl writes, for scripts that validate it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/varnolt-check.schema.json DESTINATION ${VARNOLT_INSTALL_DOC_DIR})

if(VARNOLT_GUI)
  install(FILES ${VARNOLT_PACKAGING_DIR}/varnolt.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${VARNOLT_PACKAGING_DIR}/varnolt.metainfo.xml.in
                 ${VARNOLT_PACKAGING_OUT}/${VARNOLT_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${VARNOLT_PACKAGING_OUT}/${VARNOLT_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon is drawn once as SVG; the PNG sizes are rendered from it.
  set(VARNOLT_ICON ${VARNOLT_PACKAGING_DIR}/icons/varnolt.svg)
  install(FILES ${VARNOLT_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  find_program(VARNOLT_RSVG_CONVERT rsvg-convert)
  if(VARNOLT_RSVG_CONVERT)
    foreach(size 48 128 256)
      set(png ${VARNOLT_PACKAGING_OUT}/icons/${size}x${size}/varnolt.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNOLT_PACKAGING_OUT}/icons/${size}x${size}
        COMMAND ${VARNOLT_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VARNOLT_ICON}
        DEPENDS ${VARNOLT_ICON}
        COMMENT "Rendering the ${size}x${size} icon")
      list(APPEND VARNOLT_PACKAGING_OUTPUTS ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: only the SVG icon is installed")
  endif()
endif()

add_custom_target(packaging_files ALL DEPENDS ${VARNOLT_PACKAGING_OUTPUTS})

# make package: a .deb of everything installed above, for /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnolt developers")
set(CPACK_PACKAGE_CONTACT ${VARNOLT_MAINTAINER})
# Each package's description starts with its own synopsis line.
set(VARNOLT_SUMMARY "checker of operating-room schedule solution files")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnolt checks solution files of an operating-room scheduling problem:
every surgery has a shifted log-normal duration, every operating room holds
480 time units. For each solution line it reports the overtime, the idle
time, the surgeries scheduled and cancelled and their total times, or the
verdict that the solution is invalid for variant A (no overtime allowed) or
variant B (every surgery must be scheduled).
.
The package holds the window, varnolt, and the command-line checker,
varnolt-check, for scripts and batch checks, with example files.")
# Installs into a staging DESTDIR with the real prefix, so whatever is filled
# in at install time names /usr and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's fonts: Tahoma from Wine's fonts, Courier New matched by Liberation Mono.
# bash-completion loads the completion of varnolt-check.
set(CPACK_DEBIAN_VARNOLT_PACKAGE_RECOMMENDS "fonts-liberation | fonts-liberation2, fonts-wine, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL varnolt library dev)
set(CPACK_DEBIAN_VARNOLT_PACKAGE_NAME varnolt)
set(CPACK_DEBIAN_VARNOLT_DESCRIPTION "${VARNOLT_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(VARNOLT_LIBRARY_PACKAGE libvarnolt${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${VARNOLT_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# dpkg's trigger runs ldconfig (CPack's scripts call it too: see the lintian overrides).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${VARNOLT_PACKAGING_DIR}/library/triggers)
install(FILES ${VARNOLT_PACKAGING_DIR}/library/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${VARNOLT_LIBRARY_PACKAGE} COMPONENT library)
install(FILES ${VARNOLT_PACKAGING_DIR}/library/dev-lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME libvarnolt-dev COMPONENT dev)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "operating-room schedules evaluated in memory (library)
The library libvarnolt evaluates operating-room schedules inside a solver
exactly as varnolt-check evaluates solution files: the same figures,
messages and overtime risk, without files or a process.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvarnolt-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${VARNOLT_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "operating-room schedules evaluated in memory (development files)
The C++ header of libvarnolt (namespace varnolt, C++20), its CMake package
(find_package(Varnolt), target Varnolt::varnolt) and its pkg-config file.")
if(VARNOLT_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-varnolt)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${VARNOLT_PYTHON_NEXT_MINOR}), python3-numpy")
  # varnolt.dask only: the core package runs without them.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-dask, python3-distributed, python3-pandas")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "operating-room schedules evaluated in memory (Python)
The Python package varnolt evaluates operating-room schedules inside a
solver exactly as varnolt-check evaluates solution files: the same figures,
messages and overtime risk, without files or a process. It evaluates one
candidate or a whole population held as numpy arrays, and runs the checker
over files yielding its JSON lines as dicts, in one process or split over
the workers of a Dask cluster (varnolt.dask).")
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
