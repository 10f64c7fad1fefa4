# bpftool writes the skeleton to its standard output; this puts it in a file
# and leaves no half-written one behind when bpftool fails.
execute_process(
  COMMAND ${BPFTOOL} gen skeleton ${OBJECT} name guard
  OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE failed
  ERROR_VARIABLE why)
if(failed)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "bpftool gen skeleton ${OBJECT}: ${why}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
