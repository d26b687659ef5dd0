# Runs the probe with arguments it must refuse (-DPROBE=<exe> -DEMULATOR=<runner>
# -DPROBE_ARGS=<list>): it must print its usage text and exit with 2. A crash exits otherwise.
# Without wine's debugger a crash ends the probe at once instead of waiting in the debugger.
if(DEFINED ENV{WINEDLLOVERRIDES})
  set(ENV{WINEDLLOVERRIDES} "$ENV{WINEDLLOVERRIDES};winedbg.exe=")
else()
  set(ENV{WINEDLLOVERRIDES} "winedbg.exe=")
endif()
execute_process(COMMAND ${EMULATOR} ${PROBE} ${PROBE_ARGS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "2")
  message(FATAL_ERROR "probe exited with '${rc}', not 2\n${out}${err}")
endif()
if(NOT err MATCHES "^usage: probe <machine-description> <operation> <drive path> \\[options\\]\noperations: identify smart ")
  message(FATAL_ERROR "probe did not print its usage:\n${err}")
endif()
