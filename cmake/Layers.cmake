# The layers, held by the build rather than by habit:
#
#   dudezadez    -> ui -> settings -> rtl -> win32
#                   ui -> vcl -> rtl
#                   ui -> guardstate (the guard's state, shown in the window)
#   dudezadezctl -> ctl_core -> settings, guardstate
#   dudezadez-system-writer -> ctl_core (the system list's changes alone)
#   dudezadezd   -> daemon_core -> settings, guardstate, libbpf, libsystemd
#   guardstate   -> settings (the guard's status and events files)
#   dudezadezctl, dudezadez-system-writer, dudezadezd -> system_paths -> settings (the places fixed
#                   when the program is built)
#
# dudezadez_check_layers() runs at the end of configuring and stops it when
# a target links something its layer may not reach (up or sideways), or
# when a layer that must stay free of Qt reaches Qt by any path. Include
# paths follow the links, so a header of a layer that is not linked cannot
# be found either; tests/layers/ tries exactly that at test time.

# Allowed direct links of each layer's target, "layer|link,link". Qt targets are named where a
# layer may use them; anything else not listed is refused.
set(DUDEZADEZ_LAYERS
  "win32|"
  "rtl|win32"
  "settings|rtl"
  "system_paths|settings"
  "guardstate|settings"
  "vcl|rtl,Qt6::Widgets"
  "resources|Qt6::Core"
  "ui|settings,guardstate,vcl,resources"
  "dudezadez|ui"
  "ctl_core|settings,guardstate,PkgConfig::SECCOMP"
  "dudezadezctl|ctl_core,system_paths"
  "dudezadez-system-writer|ctl_core,system_paths"
  "daemon_core|settings,guardstate,PkgConfig::libbpf,PkgConfig::libsystemd"
  "dudezadezd|daemon_core,system_paths"
)
# Layers that nothing of Qt may reach, directly or through another target.
set(DUDEZADEZ_QT_FREE win32 rtl settings system_paths guardstate ctl_core dudezadezctl dudezadez-system-writer daemon_core dudezadezd)

# The targets a target links, without generator-expression wrappers.
function(_dudezadez_direct_links target out)
  set(links "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(values ${target} ${property})
    if(values)
      foreach(value IN LISTS values)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" value "${value}")
        if(value MATCHES "^\\$<" OR value MATCHES "^${target}_resources_[0-9]+$")
          continue() # Qt's own object libraries of compiled-in resources
        endif()
        list(APPEND links ${value})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(_dudezadez_reaches_qt target chain)
  _dudezadez_direct_links(${target} links)
  foreach(link IN LISTS links)
    if(link MATCHES "^Qt[0-9]*::" OR link MATCHES "^Qt[0-9]")
      message(FATAL_ERROR "layer check: ${chain} -> ${link}: this layer must not reach Qt")
    endif()
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        _dudezadez_reaches_qt(${link} "${chain} -> ${link}")
      endif()
    endif()
  endforeach()
endfunction()

function(dudezadez_check_layers)
  foreach(entry IN LISTS DUDEZADEZ_LAYERS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 layer)
    list(LENGTH parts n)
    set(allowed "")
    if(n GREATER 1)
      list(GET parts 1 allowedText)
      string(REPLACE "," ";" allowed "${allowedText}")
    endif()
    if(NOT TARGET ${layer})
      message(FATAL_ERROR "layer check: no target ${layer}")
    endif()
    _dudezadez_direct_links(${layer} links)
    foreach(link IN LISTS links)
      if(NOT link IN_LIST allowed)
        message(FATAL_ERROR "layer check: ${layer} links ${link}; it may link only: ${allowed}")
      endif()
    endforeach()
  endforeach()

  foreach(layer IN LISTS DUDEZADEZ_QT_FREE)
    _dudezadez_reaches_qt(${layer} ${layer})
    get_target_property(automoc ${layer} AUTOMOC)
    if(automoc)
      message(FATAL_ERROR "layer check: ${layer} must not run Qt's moc (AUTOMOC OFF)")
    endif()
  endforeach()

  # No layer reaches around the include paths with a relative include.
  foreach(folder platform/win32 platform/rtl platform/vcl settings guardstate ui app ctl daemon)
    file(GLOB_RECURSE sources ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} relative REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
      if(relative)
        message(FATAL_ERROR "layer check: ${source} includes through a relative path: ${relative}")
      endif()
    endforeach()
  endforeach()
endfunction()
