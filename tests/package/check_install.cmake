# check_install(MANIFEST PREFIX README): what `cmake --install` put under
# PREFIX, as listed in its MANIFEST, against two promises:
#
# - No run path leads out of the installed tree: every RPATH and RUNPATH
#   entry of an installed ELF file starts with $ORIGIN, so nothing of the
#   build machine is looked up on a board.
# - README's table of installed files, the first table after the line
#   `<!-- installed files -->`, is what is installed: each installed file
#   is one of its rows (a row's path may hold `<...>` for any one word), each
#   row whose condition is "always" is installed, and the rows of any other
#   condition are installed all together or not at all.

function(check_install manifest prefix readme)
  file(STRINGS ${manifest} installed)
  set(relative "")
  foreach(path IN LISTS installed)
    file(RELATIVE_PATH rel ${prefix} ${path})
    list(APPEND relative ${rel})
  endforeach()

  find_program(READELF NAMES readelf arm-linux-gnueabihf-readelf REQUIRED)
  foreach(path IN LISTS installed)
    if(IS_SYMLINK ${path} OR NOT EXISTS ${path})
      continue()
    endif()
    file(READ ${path} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    execute_process(COMMAND ${READELF} -d ${path} OUTPUT_VARIABLE dynamic
      RESULT_VARIABLE status ERROR_QUIET)
    string(REGEX MATCHALL "Library r(un)?path: \\[[^]]*\\]" paths
      "${dynamic}")
    foreach(entry IN LISTS paths)
      string(REGEX REPLACE "^Library r(un)?path: \\[(.*)\\]$" "\\2" value
        "${entry}")
      string(REPLACE ":" ";" parts "${value}")
      foreach(part IN LISTS parts)
        if(NOT part MATCHES "^\\$ORIGIN(/|$)")
          message(FATAL_ERROR "${path} has the run path '${part}', outside "
                              "the installed tree")
        endif()
      endforeach()
    endforeach()
  endforeach()
  message(STATUS "run paths of the installed files: inside the tree")

  file(STRINGS ${readme} lines)
  set(in_table FALSE)
  set(seen_mark FALSE)
  set(rows "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "<!-- installed files -->")
      set(seen_mark TRUE)
    elseif(seen_mark AND line MATCHES "^\\|")
      set(in_table TRUE)
      if(line MATCHES "^\\| `([^`]+)` \\| ([^|]+) \\|")
        string(STRIP "${CMAKE_MATCH_2}" condition)
        list(APPEND rows "${CMAKE_MATCH_1}=${condition}")
      endif()
    elseif(in_table)
      break()
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR "${readme}: no table of installed files")
  endif()

  # Each row's path as a pattern, and whether it was installed.
  set(conditions "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^[^=]+" file "${row}")
    string(REGEX REPLACE "^[^=]+=" "" condition "${row}")
    string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${file}")
    string(REGEX REPLACE "<[^>]+>" "[^/]+" pattern "${pattern}")
    set(found FALSE)
    foreach(rel IN LISTS relative)
      if(rel MATCHES "^${pattern}$")
        set(found TRUE)
      endif()
    endforeach()
    if(condition STREQUAL "always" AND NOT found)
      message(FATAL_ERROR "${readme} lists ${file} as always installed; "
                          "it was not")
    endif()
    string(MAKE_C_IDENTIFIER "${condition}" key)
    list(APPEND conditions ${key})
    list(APPEND installed_${key} ${found})
    list(APPEND files_${key} ${file})
    list(APPEND patterns ${pattern})
  endforeach()
  list(REMOVE_DUPLICATES conditions)
  foreach(key IN LISTS conditions)
    if("TRUE" IN_LIST installed_${key} AND "FALSE" IN_LIST installed_${key})
      message(FATAL_ERROR "${readme}: of the files installed together "
                          "(${files_${key}}) only some were: ${installed_${key}}")
    endif()
  endforeach()
  foreach(rel IN LISTS relative)
    set(listed FALSE)
    foreach(pattern IN LISTS patterns)
      if(rel MATCHES "^${pattern}$")
        set(listed TRUE)
      endif()
    endforeach()
    if(NOT listed)
      message(FATAL_ERROR "${rel} is installed, but ${readme}'s table of "
                          "installed files does not name it")
    endif()
  endforeach()
  message(STATUS "the README's table of installed files: as installed")
endfunction()
