# Quoted includes that would get past the include views. The compiler looks
# for a quoted include in the including file's own folder before it tries
# the include path, so "progress_dialog_ui.h" written in a device/ file finds
# device/'s header whether or not the target's view offers it. Every quoted
# include therefore names its header by folder from the top of the tree
# ("device/progress_dialog_ui.h"), and never a file that lies beside or
# below the including one ("../app/my_label.h", "sub/inner.h").
#
#   qb_bypassing_includes(<variable> <root> <folder>...)
#
# Sets <variable> to one "<file>: <include line>" entry for each such include
# in the C and C++ files under <root>/<folder>, files relative to <root>. A
# folder without any such file is an error, so that a wrong root cannot make
# the scan pass by finding nothing.
function(qb_bypassing_includes variable root)
  set(found)
  foreach(folder IN LISTS ARGN)
    set(patterns)
    foreach(extension c cc cpp cxx h hh hpp hxx inc ipp)
      list(APPEND patterns ${root}/${folder}/*.${extension})
    endforeach()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${patterns})
    if(NOT files)
      message(FATAL_ERROR "no C or C++ file under ${root}/${folder}")
    endif()
    foreach(file IN LISTS files)
      file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      get_filename_component(beside ${root}/${file} DIRECTORY)
      foreach(line IN LISTS lines)
        string(REGEX MATCH "\"[^\"]*\"" quoted "${line}")
        string(REPLACE "\"" "" header "${quoted}")
        if(NOT header MATCHES "/" OR EXISTS ${beside}/${header})
          string(STRIP "${line}" line)
          list(APPEND found "${file}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
