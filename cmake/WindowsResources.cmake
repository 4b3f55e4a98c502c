# Windows resources for a program of the project: the manifest (UTF-8 as the
# process's code page, long paths) and the version information.
#
#   add_windows_resources(TARGET DESCRIPTION)
#
# compiles them with windres into the executable TARGET; DESCRIPTION is the
# file description that its properties show. Does nothing outside Windows
# builds.
set(WINDOWS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/platform/windows)

function(add_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(PROGRAM_NAME ${target})
  set(PROGRAM_DESCRIPTION ${description})
  set(PROGRAM_MANIFEST ${WINDOWS_RESOURCE_DIR}/program.manifest)
  set(resource_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${WINDOWS_RESOURCE_DIR}/program.rc.in ${resource_script} @ONLY)
  # windres reads the manifest: a changed manifest rebuilds the resources.
  set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS ${PROGRAM_MANIFEST})
  target_sources(${target} PRIVATE ${resource_script})
endfunction()
