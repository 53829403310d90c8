# The generators that run at build time (pictures, clips, sample content,
# the video fixtures of the tests) run on the build machine. A native build
# runs its own. A cross build cannot run its target's binaries, so it runs
# those of a native build of the same sources: POMLARO_HOST_TOOLS names that
# build's folder, whose PomlaroHostTools.cmake imports them as host::NAME.
# ffmpeg is always the build machine's.
set(POMLARO_HOST_TOOL_TARGETS pomlaro_picturegen pomlaro_clipgen content-gen MakeFixture
    pack-sample content-pack)

if(CMAKE_CROSSCOMPILING)
  set(POMLARO_HOST_TOOLS "" CACHE PATH "A native build folder of these sources whose generators this cross build runs")
  set(host_tools_file "${POMLARO_HOST_TOOLS}/PomlaroHostTools.cmake")
  if(NOT POMLARO_HOST_TOOLS OR NOT EXISTS "${host_tools_file}")
    message(FATAL_ERROR
      "A cross build runs the generators of a native build, and there is no "
      "\"${host_tools_file}\". Configure a native build and build its host tools first, "
      "for example: cmake --preset debug && cmake --build --preset debug --target pomlaro_host_tools; "
      "then give its folder as POMLARO_HOST_TOOLS.")
  endif()
  include("${host_tools_file}")
  # The generators' sources are this build's too: bring the host build's
  # generators up to date first. Their files are this step's byproducts, so
  # the generator commands that name them wait for it and see a new one.
  set(host_tool_files)
  foreach(t ${POMLARO_HOST_TOOL_TARGETS})
    if(TARGET host::${t})
      get_target_property(configs host::${t} IMPORTED_CONFIGURATIONS)
      list(GET configs 0 config)
      get_target_property(file host::${t} IMPORTED_LOCATION_${config})
      list(APPEND host_tool_files "${file}")
    endif()
  endforeach()
  add_custom_target(pomlaro_host_tools_refresh
    COMMAND ${CMAKE_COMMAND} --build "${POMLARO_HOST_TOOLS}" --target pomlaro_host_tools
    BYPRODUCTS ${host_tool_files}
    COMMENT "Bringing the generators of ${POMLARO_HOST_TOOLS} up to date"
    USES_TERMINAL
    VERBATIM)
endif()

# pomlaro_host_tool(VAR NAME): in VAR, the generator NAME to name in a
# custom command's COMMAND and DEPENDS: the build's own, or the host's.
function(pomlaro_host_tool var name)
  if(CMAKE_CROSSCOMPILING)
    if(NOT TARGET host::${name})
      message(FATAL_ERROR "The host build in ${POMLARO_HOST_TOOLS} has no generator ${name}: build its pomlaro_host_tools target")
    endif()
    set(${var} host::${name} PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()

# Called once every target is defined: a native build writes the file that
# imports its generators into a cross build, and builds them all with the
# target pomlaro_host_tools.
function(pomlaro_export_host_tools)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(tools)
  foreach(t ${POMLARO_HOST_TOOL_TARGETS})
    if(TARGET ${t})
      list(APPEND tools ${t})
    endif()
  endforeach()
  export(TARGETS ${tools} NAMESPACE host:: FILE "${CMAKE_BINARY_DIR}/PomlaroHostTools.cmake")
  add_custom_target(pomlaro_host_tools DEPENDS ${tools})
endfunction()
