# Warning flags for the project's own C++ targets. They are set per target
# rather than for the whole directory tree, so that sources of other
# projects built here (GoogleTest in a cross build) keep their own flags;
# the row kernels in assembly get none.

# orv_target_warnings(TARGET...): the project's warnings on each TARGET,
# errors with ORV_WERROR.
function(orv_target_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic>"
      $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${ORV_WERROR}>>:-Werror>)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
      # g++ notes an ABI change of GCC 7 for some argument types on arm; it
      # is informational and concerns no interface of ours.
      target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
    endif()
  endforeach()
endfunction()
