# The unpacker's code in a packed file is 8086 code: check86.py over its head
# and its tail, whose length the stub's build says.
#   cmake -DPYTHON=python3 -DCHECK=check86.py -DCOM=INTRO.COM -DTAIL=tail-at0.bin -P check_stub.cmake
file(SIZE "${TAIL}" tail_bytes)
execute_process(COMMAND ${PYTHON} ${CHECK} stub ${COM} ${tail_bytes} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COM}: the unpacker is not 8086 code")
endif()
