# Who makes the game and when this version was released: for the Debian package
# (cmake/packaging.cmake) and the Windows program's version information
# (cmake/windows.cmake) alike.
include_guard(GLOBAL)

set(CLICKERINOS_APP_ID example.c_seed_0293fe49.clickerinos)  # reverse-DNS, for menus and stores
set(CLICKERINOS_DEVELOPER "Clickerinos maintainers")
set(CLICKERINOS_DEVELOPER_ID example.c_seed_0293fe49)  # reverse-DNS, as the app's id begins
set(CLICKERINOS_HOMEPAGE https://c-seed-0293fe49.example/clickerinos)
set(CLICKERINOS_MAINTAINER
    "${CLICKERINOS_DEVELOPER} <maintainers@users.noreply.c-seed-0293fe49.example>")
set(CLICKERINOS_RELEASE_DATE 2026-12-15)  # of PROJECT_VERSION
string(SUBSTRING ${CLICKERINOS_RELEASE_DATE} 0 4 CLICKERINOS_RELEASE_YEAR)
set(CLICKERINOS_LICENSE GPL-3.0-or-later)  # SPDX; the text is LICENSE
