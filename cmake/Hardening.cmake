# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): checked string functions, stack canaries, a read-only
# relocation table resolved at start-up, and a position-independent program.
# lintian looks for each of them in the packaged program.

# glibc's checked functions need optimisation (and warn without it); the
# sanitizers check the same calls better unchecked.
if(NOT DUDEZADEZ_SANITIZE)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
