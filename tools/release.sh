#!/bin/bash
# Makes a release of the game from HEAD, on Debian 12, into dist/VERSION/: the Windows zip and
# installer, the Debian packages for Debian 12 and 13, the source, what made them (BUILDINFO),
# the release notes (NEWS.md's entry for VERSION), manifests for winget and Scoop, and
# SHA256SUMS over all of it. The same commit gives the same bytes, wherever, whenever and by
# whomever it is built: docs/releasing.md says what is pinned, and how a second builder checks.
#
#   bash tools/release.sh [VERSION] [OPTIONS]
#
# VERSION is that of the tag on HEAD (vVERSION), which it must match when both are there, and
# that of CMakeLists.txt. The tree must be committed: nothing else goes into a release.
#
#   --gpg KEYID               signs SHA256SUMS with gpg's key KEYID, as SHA256SUMS.asc
#   --authenticode CERT.pfx   signs clickerinos.exe in both Windows downloads, the uninstaller
#                             and the installer with osslsigncode; the certificate's password
#                             is read from CLICKERINOS_AUTHENTICODE_PASSWORD or from the file
#                             --password-file FILE (none if neither). The unsigned downloads,
#                             which anyone can make again, are kept in dist/VERSION/unsigned/.
#   --timestamp URL           the time-stamping server for those signatures (none by default)
#   --base-url URL            where the downloads will be, for the manifests (by default the
#                             homepage's download/VERSION/)
#   --no-debian13             leaves the Debian 13 package out (it is built in the chroot of
#                             tools/ci/test-debian13.sh, as root)
#   --verify                  then makes it all again, Qt for Windows too, in a clone in another
#                             folder with a cache of its own, and compares: non-zero on any
#                             difference (without keys: it is a second builder's check)
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "release: $*" >&2; }
refuse() {
    echo "release: $*" >&2
    exit 1
}
usage() {
    echo "usage: $0 [VERSION] [--gpg KEYID] [--authenticode CERT.pfx [--password-file FILE]]" \
        "[--timestamp URL] [--base-url URL] [--no-debian13] [--verify]" >&2
    exit 2
}

# The exact version of each Debian package named, one a line.
versions() {
    dpkg-query -W -f='${Package} ${Version} ${Architecture}\n' "$@"
}
# The package that holds the program a command runs.
packageof() {
    dpkg-query -S "$(readlink -f "$(command -v "$1")")" | cut -d: -f1
}
# What went into the Debian package, read on the machine it is built on: tools/ci/test-debian13.sh
# runs this in its chroot too.
if [ "${1:-}" = --debian-tools ]; then
    . tools/lib/deps.sh
    . /etc/os-release
    echo "  built on: $PRETTY_NAME, $(dpkg --print-architecture)"
    versions "${build_packages[@]}" dpkg-dev file binutils libc6-dev "$(packageof g++)" \
        "$(packageof ld)" | LC_ALL=C sort -u | sed 's/^/  /'
    exit 0
fi

version='' gpgkey='' pfx='' passfile='' timestamp='' baseurl='' debian13=1 verify=0
while [ $# -gt 0 ]; do
    case $1 in
    --gpg | --authenticode | --password-file | --timestamp | --base-url)
        [ $# -ge 2 ] || usage
        case $1 in
        --gpg) gpgkey=$2 ;;
        --authenticode) pfx=$(realpath "$2") ;;
        --password-file) passfile=$(realpath "$2") ;;
        --timestamp) timestamp=$2 ;;
        --base-url) baseurl=${2%/} ;;
        esac
        shift
        ;;
    --no-debian13) debian13=0 ;;
    --verify) verify=1 ;;
    -*) usage ;;
    *)
        [ -z "$version" ] || usage
        version=$1
        ;;
    esac
    shift
done

# What the release is made of: a commit, its tag, its version and its notes.
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    refuse "not a git clone: a release is made from a commit"
[ -z "$(git status --porcelain)" ] ||
    refuse "the tree has uncommitted changes (git status): a release is made from a commit alone"
tag=$(git tag --points-at HEAD --list 'v[0-9]*' | LC_ALL=C sort | tr '\n' ' ')
tag=${tag% }
if [ -z "$version" ]; then
    [ -n "$tag" ] || refuse "HEAD has no tag vX.Y.Z: tag it, or give the version"
    [ "${tag#* }" = "$tag" ] || refuse "HEAD has several tags ($tag): give the version"
    version=${tag#v}
elif [ -n "$tag" ] && ! [[ " $tag " == *" v$version "* ]]; then
    refuse "version $version does not match the tag on HEAD ($tag)"
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || refuse "version $version is not X.Y.Z"
cmakeversion=$(sed -n 's/^project(clickerinos VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$cmakeversion" = "$version" ] ||
    refuse "version $version is not CMakeLists.txt's ($cmakeversion): change it there first"
notes=$(awk -v v="$version" '/^## / { on = ($2 == v) ; next } on' NEWS.md 2>/dev/null |
    sed -e '/./,$!d' | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}')
[ -n "$notes" ] ||
    refuse "NEWS.md has no entry for $version (a heading \"## $version\" and its notes)"
[ -z "$pfx" ] || [ -f "$pfx" ] || refuse "no certificate $pfx"
[ "$verify" = 0 ] || [ -z "$gpgkey$pfx" ] ||
    refuse "--verify is a second builder's check, without keys: leave out --gpg, --authenticode"
# The files are named for the Debian they are built on, and Qt's source is checked for Debian 12's.
(. /etc/os-release && [ "$ID" = debian ] && [ "$VERSION_ID" = 12 ]) ||
    refuse "a release is made on Debian 12 (this is $(. /etc/os-release && echo "$PRETTY_NAME"))"
[ "$debian13" = 0 ] || [ "$(id -u)" -eq 0 ] ||
    refuse "the Debian 13 package is built in a chroot, as root: run as root, or give --no-debian13"

commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
homepage=$(sed -n 's/^set(CLICKERINOS_HOMEPAGE \(.*\))$/\1/p' cmake/identity.cmake)
baseurl=${baseurl:-$homepage/download/$version}
out=dist/$version
rm -rf "$out"
mkdir -p "$out"
started=$SECONDS
say "making Clickerinos $version from $commit into $out/"
. tools/lib/deps.sh
install_packages git osslsigncode gnupg >/dev/null
. tools/lib/ccache.sh

# Windows: the downloads, unsigned; signed beside them when there is a certificate.
say "the Windows downloads"
unsigned=$out
[ -z "$pfx" ] || unsigned=$out/unsigned
bash tools/build-windows.sh --zip --installer --dist "$unsigned" >/dev/null
if [ -n "$pfx" ]; then
    say "signing them for Windows"
    keys=$(mktemp -d)
    trap 'rm -rf "$keys"' EXIT
    if [ -n "$passfile" ]; then
        cp "$passfile" "$keys/password"
    else
        printf '%s' "${CLICKERINOS_AUTHENTICODE_PASSWORD:-}" >"$keys/password"
    fi
    chmod 600 "$keys/password"
    # Signs the file given in place, with the password read from a file, never from the
    # command line, which other users can read.
    cat >"$keys/sign" <<EOF
#!/bin/sh
set -e
osslsigncode sign -pkcs12 '$pfx' -readpass '$keys/password' -h sha256 -n Clickerinos \
    -i '$homepage' ${timestamp:+-ts '$timestamp'} -in "\$1" -out "\$1.signed" >/dev/null
mv "\$1.signed" "\$1"
EOF
    bash tools/build-windows.sh --zip --installer --dist "$out" --sign "sh $keys/sign" >/dev/null
fi

# Debian 12, here, in a tree of its own: the game alone, with the flags of the tests' tree, so
# that a machine that ran the tests compiles it from the compiler cache.
say "the Debian 12 package"
deb=$(bash tools/package-deb.sh build-release-deb -DCLICKERINOS_WERROR=ON -DCLICKERINOS_TESTS=OFF |
    tail -n 1)
arch=$(dpkg --print-architecture)
cp "$deb" "$out/clickerinos-$version-debian12-$arch.deb"

# The source: the commit's files, dated by it, in the order git keeps them.
tarball=$out/clickerinos-$version-source.tar.gz
git archive --format=tar.gz --prefix="clickerinos-$version/" -o "$tarball" "$commit"

# Debian 13, in its chroot, from that very source.
if [ "$debian13" = 1 ]; then
    say "the Debian 13 package (in the chroot of tools/ci/test-debian13.sh)"
    bash tools/ci/test-debian13.sh --package "$tarball" "$out/debian13" >&2
    mv "$out/debian13/clickerinos.deb" "$out/clickerinos-$version-debian13-$arch.deb"
fi

# The Qt inside the Windows program, as the LGPL asks: Debian's source package, the very files it
# was built from, with Debian's patches; the game's own changes to it are in the source tarball
# (patches/qt-windows/), the options it was configured with and the changes in BUILDINFO.
qtsource=$(dirname "$(bash tools/lib/qt-windows.sh --source)")
debqt=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
debqt=${debqt#*:}  # no epoch in file names
cp "$qtsource/qt6-base_$debqt.dsc" "$qtsource/qt6-base_${debqt%-*}".orig*.tar.* \
    "$qtsource/qt6-base_$debqt".debian.tar.* "$out/"

say "BUILDINFO, the notes and the manifests"
{
    echo "Clickerinos $version"
    echo "commit: $commit"
    echo "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH"
    echo
    echo "clickerinos-$version-source.tar.gz: git archive of the commit"
    echo "  $(git --version)"
    echo
    echo "clickerinos-$version-windows.zip, clickerinos-$version-windows-setup.exe:"
    . /etc/os-release
    echo "  built on: $PRETTY_NAME, $(dpkg --print-architecture)"
    versions "${build_packages[@]}" "$(packageof g++)" "$(packageof x86_64-w64-mingw32-g++-posix)" \
        "$(packageof x86_64-w64-mingw32-ld)" g++-mingw-w64-x86-64-posix \
        gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
        mingw-w64-common nsis zip python3 qt6-base-dev-tools | LC_ALL=C sort -u | sed 's/^/  /'
    echo "  Qt for Windows (tools/lib/qt-windows.sh), from the qt6-base source files beside:"
    bash tools/lib/qt-windows.sh --describe | sed 's/^/    /'
    echo
    echo "clickerinos-$version-debian12-$arch.deb:"
    bash tools/release.sh --debian-tools
    if [ -f "$out/debian13/BUILDINFO" ]; then
        echo
        echo "clickerinos-$version-debian13-$arch.deb:"
        cat "$out/debian13/BUILDINFO"
    fi
} >"$out/BUILDINFO"
rm -rf "$out/debian13"
printf '# Clickerinos %s\n\n%s\n' "$version" "$notes" >"$out/RELEASE-NOTES.md"

sha() { sha256sum "$1" | cut -d' ' -f1; }
setup=clickerinos-$version-windows-setup.exe zip=clickerinos-$version-windows.zip
appid=Clickerinos.Clickerinos
summary="A clicking game with a button that floats over the desktop"
mkdir -p "$out/winget"
cat >"$out/winget/$appid.yaml" <<EOF
PackageIdentifier: $appid
PackageVersion: $version
DefaultLocale: en-US
ManifestType: version
ManifestVersion: 1.6.0
EOF
cat >"$out/winget/$appid.installer.yaml" <<EOF
PackageIdentifier: $appid
PackageVersion: $version
InstallerType: nullsoft
Scope: user
InstallModes:
  - interactive
  - silent
UpgradeBehavior: install
ProductCode: Clickerinos
ReleaseDate: $(date -u -d "@$SOURCE_DATE_EPOCH" +%F)
Installers:
  - Architecture: x64
    InstallerUrl: $baseurl/$setup
    InstallerSha256: $(sha "$out/$setup" | tr a-f A-F)
ManifestType: installer
ManifestVersion: 1.6.0
EOF
cat >"$out/winget/$appid.locale.en-US.yaml" <<EOF
PackageIdentifier: $appid
PackageVersion: $version
PackageLocale: en-US
Publisher: $(sed -n 's/^set(CLICKERINOS_DEVELOPER "\(.*\)")$/\1/p' cmake/identity.cmake)
PackageName: Clickerinos
PackageUrl: $homepage
License: GPL-3.0-or-later
ShortDescription: $summary
ReleaseNotesUrl: $baseurl/RELEASE-NOTES.md
ManifestType: defaultLocale
ManifestVersion: 1.6.0
EOF
# Scoop keeps no save of its own: the game's, in _internal\, is replaced by one rename, which
# would break the hard link that Scoop's "persist" makes. A player who updates keeps it by hand.
cat >"$out/clickerinos.json" <<EOF
{
    "version": "$version",
    "description": "$summary",
    "homepage": "$homepage",
    "license": "GPL-3.0-or-later",
    "architecture": {
        "64bit": {
            "url": "$baseurl/$zip",
            "hash": "$(sha "$out/$zip")"
        }
    },
    "bin": "clickerinos.exe",
    "shortcuts": [["clickerinos.exe", "Clickerinos"]]
}
EOF

# Readable by all, whatever the releaser's umask; then the sums over everything, and the
# signature over the sums.
chmod -R u=rwX,go=rX "$out"
sums=$(cd "$out" && find . -type f | sed 's,^\./,,' | LC_ALL=C sort | xargs sha256sum)
echo "$sums" >"$out/SHA256SUMS"
if [ -n "$gpgkey" ]; then
    gpg --batch --yes --local-user "$gpgkey" --armor --detach-sign -o "$out/SHA256SUMS.asc" \
        "$out/SHA256SUMS"
fi
signed="the Windows files signed"
[ -n "$pfx" ] || signed="the Windows files unsigned (no --authenticode)"
if [ -n "$gpgkey" ]; then
    signed="$signed, SHA256SUMS signed by $gpgkey"
else
    signed="$signed, SHA256SUMS unsigned (no --gpg)"
fi
say "made $out/ in $((SECONDS - started)) s, $signed"

[ "$verify" = 1 ] || exit 0
# A second builder: a clone of the commit in another folder, at another depth, with a Qt cache of
# its own (so Qt for Windows built again), another time zone, locale and umask, and no compiler
# cache. The Debian 13 chroot is the machine's.
second=$(mktemp -d /tmp/clickerinos-verify.XXXXXX)
say "verifying: everything made again in $second/a/b/clickerinos"
git clone -q --no-local . "$second/a/b/clickerinos"
git -C "$second/a/b/clickerinos" checkout -q "$commit"
extra=()
[ "$debian13" = 1 ] || extra=(--no-debian13)
(umask 077 && cd "$second/a/b/clickerinos" && CCACHE_DISABLE=1 CLICKERINOS_QT_CACHE=$second/qt \
    TZ=Pacific/Chatham LC_ALL=C.UTF-8 bash tools/release.sh "$version" --base-url "$baseurl" \
    "${extra[@]}")
if diff -r "$out" "$second/a/b/clickerinos/$out" >&2; then
    say "verified: the second build is byte for byte the same"
    rm -rf "$second"
else
    say "the second build differs (above); diffoscope (diffoscope-minimal) says how:" \
        "diffoscope $out/FILE $second/a/b/clickerinos/$out/FILE (the second build is kept)"
    exit 1
fi
