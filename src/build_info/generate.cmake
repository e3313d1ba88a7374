# Writes the build's own description into OUT, rewriting it only when a value
# changed so that an unchanged tree does not rebuild.
#   -DSOURCE_DIR=… -DOUT=… -DVERSION=…
# The date is the last commit's, or SOURCE_DATE_EPOCH when set, so that two
# builds of one commit agree; without git the commit reads "unknown".
set(sha "unknown")
set(dirty "false")
set(date "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(sha "${out}")
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND NOT out STREQUAL "")
      set(dirty "true")
    endif()
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%cI
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND out)
      set(date "${out}")
    endif()
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} OR date STREQUAL "")
  # string(TIMESTAMP) itself honours SOURCE_DATE_EPOCH.
  string(TIMESTAMP date "%Y-%m-%dT%H:%M:%S+00:00" UTC)
endif()
set(text "#pragma once
#define QUILLON_BUILD_VERSION \"${VERSION}\"
#define QUILLON_BUILD_GIT_SHA \"${sha}\"
#define QUILLON_BUILD_DIRTY ${dirty}
#define QUILLON_BUILD_DATE \"${date}\"
")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
