# The page in a real browser: Debian's chromium, headless, driven by
# puppeteer-core (`npm ci` in tests/web installs it), the page served on
# 127.0.0.1 by the test itself. The replay is held against the Linux program
# of the host preset (INTRO_HOST_PROGRAM). Where the browser, puppeteer-core or
# the host program is missing, the tests fail, saying which.

find_program(INTRO_NODE node REQUIRED)
set(INTRO_HOST_PROGRAM ${CMAKE_SOURCE_DIR}/build/host/intro CACHE FILEPATH
    "The Linux program the page's replay is held against")

foreach(suite page replay)
  add_test(NAME web.${suite}
           COMMAND ${INTRO_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/${suite}.test.mjs)
  set_tests_properties(web.${suite} PROPERTIES
    TIMEOUT 240
    ENVIRONMENT "INTRO_WEB_PAGE=${INTRO_WEB_PAGE_DIR};INTRO_HOST_PROGRAM=${INTRO_HOST_PROGRAM};INTRO_WEB_WORK=${CMAKE_BINARY_DIR}/web-tests")
endforeach()
