# The game's own builds go through ccache, which the scripts that source this
# install: a build folder made afresh (a new clone, a new tree beside another
# with the same flags) compiles what was compiled before from the cache. CMake
# reads these when it first configures a folder. Paths under the clone are
# hashed relative to it, so that clones in other folders share the cache.
# Qt for Windows is not built through it (tools/lib/qt-windows.sh: it is kept whole).
# In its depend mode ccache does not preprocess a file to look it up: it reads
# what the file included from the dependency file that the compiler writes for
# Ninja anyway. On a new machine, where nothing is cached, that preprocessing
# only added about 5% to every compile. The tests read precompiled headers, which ccache takes
# only when told that the macros they define and __TIME__ do not change what they make.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_DEPEND=${CCACHE_DEPEND:-true}
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
fi
