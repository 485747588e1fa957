# Fails naming every quoted include under the given folders of the source
# tree that would get past the include views (see quoted_includes.cmake).
#   cmake -DROOT=<source tree> "-DFOLDERS=app|nxt|..." -P quoted_includes_probe.cmake
include(${CMAKE_CURRENT_LIST_DIR}/quoted_includes.cmake)
string(REPLACE "|" ";" folders "${FOLDERS}")
qb_bypassing_includes(found ${ROOT} ${folders})
if(found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "quoted includes that the compiler finds beside the including file, past the include "
                      "views; name each header by its folder from the top of the tree:\n  ${listed}")
endif()
