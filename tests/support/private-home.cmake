# Included by script checks that run the program: a fresh private home under WORK (home, XDG
# folders, temporary folder), the leak suppressions and the index INDEX.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/config" "${WORK}/data" "${WORK}/cache" "${WORK}/runtime" "${WORK}/tmp")
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CACHE_HOME} "${WORK}/cache")
set(ENV{XDG_RUNTIME_DIR} "${WORK}/runtime")
set(ENV{TMPDIR} "${WORK}/tmp")
set(ENV{LSAN_OPTIONS} "suppressions=${LSAN_SUPPRESSIONS}:print_suppressions=0")
set(ENV{VANTORELL_INDEX} "${INDEX}")
unset(ENV{VANTORELL_PHRASES})
