#!/bin/bash
# The quick loop for whoever changes the code: builds build-test/ (the tree the
# full test command uses, warnings as errors) and runs the unit and widget
# tests, which need no X server: well under a minute once built. The other
# tests there (end to end, faults, packaging, Wine and the desktops, which
# tools/ci/test-desktops.sh adds) are left out. The full test command is
# tools/test.sh. Arguments go to ctest (-R Economy, say).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins libgtest-dev ccache
. tools/lib/ccache.sh
bash tools/package-deb.sh --configure build-test -DCLICKERINOS_WERROR=ON
cmake --build build-test
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 120 -LE "e2e|faults|packaging|wine|desktops" "$@"
