# Installs the build into a scratch root and checks that the desktop entry
# starts the installed program in the folder of the installed zandrel.cfg,
# and that its icon is where the desktop looks for it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DDATADIR=<installed share folder> -DROOT=... -P check_install.cmake
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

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
