# Who makes the program and what the desktop calls it: settings that the
# windows, the class library and the packaging all read.

# The maker's website, opened by the website button. Only http and https
# addresses are passed on to the desktop.
set(DUDEZADEZ_WEBSITE "http://www.motong-xingshe.example/" CACHE STRING "The maker's website address")

# The name of the desktop file and of the AppStream component, which the
# program also gives Qt: the website's host name reversed, without "www.",
# then the program's name (www.motong-xingshe.example gives
# example.motong_xingshe.Dudezadez). Such names allow letters, digits and '_'
# in each part, and no part may start with a digit.
if(NOT DUDEZADEZ_WEBSITE MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/?#@]*@)?([^/?#:]+)")
  message(FATAL_ERROR "DUDEZADEZ_WEBSITE is not a web address with a host name: ${DUDEZADEZ_WEBSITE}")
endif()
string(TOLOWER "${CMAKE_MATCH_2}" host)
string(REGEX REPLACE "^www\\." "" host "${host}")
string(REPLACE "." ";" labels "${host}")
list(REVERSE labels)
set(desktopId "")
foreach(label IN LISTS labels)
  string(REGEX REPLACE "[^a-z0-9_]" "_" label "${label}")
  if(label MATCHES "^[0-9]")
    string(PREPEND label "_")
  endif()
  if(NOT label STREQUAL "")
    string(APPEND desktopId "${label}.")
  endif()
endforeach()
set(DUDEZADEZ_DESKTOP_ID "${desktopId}${PROJECT_NAME}" CACHE INTERNAL "Desktop file and AppStream id")
