# The scan of quoted_includes.cmake on a small tree of its own, planted in
# SCRATCH: it must find each include that gets past the views, in sources and
# headers, however it is spaced, and none of the includes that are fine.
#   cmake -DSCRATCH=<scratch folder> -P quoted_includes_planted.cmake
include(${CMAKE_CURRENT_LIST_DIR}/quoted_includes.cmake)
file(REMOVE_RECURSE ${SCRATCH})
file(WRITE ${SCRATCH}/app/my_label.h "")
file(WRITE ${SCRATCH}/device/progress_dialog_ui.h "")
file(WRITE ${SCRATCH}/device/sub/inner.h "")
file(WRITE ${SCRATCH}/device/beside.cpp "#include \"progress_dialog_ui.h\"\n")
file(WRITE ${SCRATCH}/device/beside.h "#pragma once\n  #  include \"progress_dialog_ui.h\"  // the panel\n")
file(WRITE ${SCRATCH}/device/absent.cpp "#include \"nowhere.h\"\n")
file(WRITE ${SCRATCH}/device/upward.cpp "#include \"../app/my_label.h\"\n")
file(WRITE ${SCRATCH}/device/below.cpp "#include \"sub/inner.h\"\n")
file(WRITE ${SCRATCH}/device/fine.cpp
     "#include \"device/progress_dialog_ui.h\"\n"
     "#include \"app/my_label.h\"\n"
     "#include <vector>\n"
     "// #include \"commented.h\"\n"
     "const char* text = \"#include \\\"quoted.h\\\"\";\n")

qb_bypassing_includes(found ${SCRATCH} app device)
set(expected
  "device/absent.cpp: #include \"nowhere.h\""
  "device/below.cpp: #include \"sub/inner.h\""
  "device/beside.cpp: #include \"progress_dialog_ui.h\""
  "device/beside.h: #  include \"progress_dialog_ui.h\"  // the panel"
  "device/upward.cpp: #include \"../app/my_label.h\"")
list(SORT found)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " got)
  list(JOIN expected "\n  " wanted)
  message(FATAL_ERROR "the scan found:\n  ${got}\nit should have found:\n  ${wanted}")
endif()
