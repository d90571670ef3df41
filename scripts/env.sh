# Shared settings of the build scripts (sourced, not run).
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Precompiled headers stay cacheable.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
JOBS="${JOBS:-$(nproc)}"
# Paths are hashed relative to the checkout, so several checkouts share hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
