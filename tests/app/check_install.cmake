# Installs the build into a scratch root under another prefix than the one
# configured, and checks that the desktop entry starts the installed program
# in the folder of the installed zandrel.cfg, for that prefix, and that its
# icon is where the desktop looks for it.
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

foreach(key Exec Path Icon)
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

if(NOT Exec MATCHES "^${PREFIX}/" OR NOT Path MATCHES "^${PREFIX}/")
  message(FATAL_ERROR "Exec=${Exec} and Path=${Path} are not in the prefix ${PREFIX}")
endif()
if(NOT EXISTS ${ROOT}${Exec} OR IS_DIRECTORY ${ROOT}${Exec})
  message(FATAL_ERROR "Exec=${Exec} is not installed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/zandrel.cfg ${ROOT}${Path}/zandrel.cfg
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "Path=${Path} does not hold the sample zandrel.cfg")
endif()
file(GLOB icons ${ROOT}${DATADIR}/icons/hicolor/*/apps/${Icon}.png ${ROOT}${DATADIR}/icons/hicolor/scalable/apps/${Icon}.svg)
if(NOT icons)
  message(FATAL_ERROR "no hicolor icon named ${Icon}")
endif()
