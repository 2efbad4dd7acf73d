# The page in real browsers: Debian's chromium and firefox-esr, headless,
# driven by puppeteer-core (`npm ci` in tests/web installs it), the page served
# on 127.0.0.1 by the test itself. The replays are held against the Linux
# program of the host preset (INTRO_HOST_PROGRAM), and the recordings decoded by
# its record_frames (FFmpeg's decoders). Where a browser, puppeteer-core or the
# host build is missing, the tests fail, saying which.
#
# web.SUITE.BROWSER: page, replay and share in both browsers; touch (the
# DevTools protocol's touch screens), video and picture (its downloads) in
# chromium; docs, docs/web-page.md's figures against the build, needs no browser.

set(INTRO_HOST_PROGRAM ${CMAKE_SOURCE_DIR}/build/host/silkscroll CACHE FILEPATH
    "The Linux program the page's replay is held against")
set(INTRO_HOST_RECORD_FRAMES ${CMAKE_SOURCE_DIR}/build/host/record_frames CACHE FILEPATH
    "The host build's recording reader, which the page's videos are decoded with")

set(INTRO_HOST_PICTURE_TOOL ${CMAKE_SOURCE_DIR}/build/host/silkscroll-picture CACHE FILEPATH
    "The host build's picture tool, whose pack the page's downloads are held against")

set(INTRO_WEB_TEST_ENVIRONMENT
    "INTRO_WEB_PAGE=${INTRO_WEB_PAGE_DIR}" "INTRO_HOST_PROGRAM=${INTRO_HOST_PROGRAM}"
    "INTRO_HOST_PICTURE_TOOL=${INTRO_HOST_PICTURE_TOOL}"
    "INTRO_HOST_RECORD_FRAMES=${INTRO_HOST_RECORD_FRAMES}"
    "INTRO_WEB_WORK=${CMAKE_BINARY_DIR}/web-tests" "INTRO_WEB_DOC=${CMAKE_SOURCE_DIR}/docs/web-page.md")
foreach(test page.chromium page.firefox replay.chromium replay.firefox share.chromium
             share.firefox touch.chromium video.chromium picture.chromium recordings.chromium
             docs)
  string(REPLACE "." ";" pieces ${test})
  list(GET pieces 0 suite)
  set(environment ${INTRO_WEB_TEST_ENVIRONMENT})
  list(LENGTH pieces count)
  if(count GREATER 1)
    list(GET pieces 1 browser)
    list(APPEND environment "INTRO_BROWSER=${browser}")
  endif()
  add_test(NAME web.${test}
           COMMAND ${INTRO_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/${suite}.test.mjs)
  set_tests_properties(web.${test} PROPERTIES TIMEOUT 300 ENVIRONMENT "${environment}")
endforeach()
