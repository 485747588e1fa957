# Installs the build into a scratch root under another prefix than the one
# configured, and checks that the desktop entry starts the installed program
# of that prefix without fixing its working folder, that the installed
# program then finds the installed sample zandrel.cfg, that nothing went to
# /etc (a system install's alone), and that its icon is where the desktop
# looks for it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DDATADIR=<share folder, relative> -DROOT=... -P check_install.cmake
set(PREFIX /opt/quellbrook)
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(DATADIR ${PREFIX}/${DATADIR})

set(entry ${ROOT}${DATADIR}/applications/quellbrook-upgrader.desktop)
if(NOT EXISTS ${entry})
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS ${entry} lines)

foreach(key Exec Icon)
  set(${key} "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^${key}=(.*)$")
      set(${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if("${${key}}" STREQUAL "")
    message(FATAL_ERROR "the desktop entry has no ${key}=")
  endif()
endforeach()

if(NOT Exec MATCHES "^${PREFIX}/")
  message(FATAL_ERROR "Exec=${Exec} is not in the prefix ${PREFIX}")
endif()
foreach(line IN LISTS lines)
  if(line MATCHES "^Path=")
    message(FATAL_ERROR "the desktop entry fixes the working folder: ${line}")
  endif()
endforeach()
if(NOT EXISTS ${ROOT}${Exec} OR IS_DIRECTORY ${ROOT}${Exec})
  message(FATAL_ERROR "Exec=${Exec} is not installed")
endif()
if(EXISTS ${ROOT}/etc)
  message(FATAL_ERROR "an install under ${PREFIX} wrote to /etc")
endif()

# The installed command-line program, started in an empty folder by a user
# without device types of their own, reads the sample beside it.
set(sample ${ROOT}${DATADIR}/quellbrook-upgrader/zandrel.cfg)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/zandrel.cfg ${sample} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${sample} is not the sample zandrel.cfg")
endif()
file(MAKE_DIRECTORY ${ROOT}/elsewhere ${ROOT}/home)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${ROOT}/home XDG_CONFIG_HOME=
                        ${ROOT}${PREFIX}/bin/quellbrook-upgrader-cli types --verbose
                WORKING_DIRECTORY ${ROOT}/elsewhere
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE said)
if(EXISTS /etc/quellbrook-upgrader/zandrel.cfg)
  set(expected "Device types from /etc/quellbrook-upgrader/zandrel.cfg\n")
else()
  set(expected "Device types from ${sample}\n")
endif()
if(NOT result EQUAL 0 OR NOT said STREQUAL expected)
  message(FATAL_ERROR "the installed program read another file (${result}): ${said}")
endif()
file(GLOB icons ${ROOT}${DATADIR}/icons/hicolor/*/apps/${Icon}.png ${ROOT}${DATADIR}/icons/hicolor/scalable/apps/${Icon}.svg)
if(NOT icons)
  message(FATAL_ERROR "no hicolor icon named ${Icon}")
endif()
