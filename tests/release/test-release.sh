#!/bin/bash
# The release command (tools/release.sh), as a releaser and a second builder use it:
# 1. a tree with changes, or a version that is not the tag's, is refused in one line, and
#    nothing is made;
# 2. the working tree, committed and tagged in a clone of its own, is released twice: once with
#    a throwaway code-signing certificate and gpg key made here, and once in another clone at
#    another depth, with another umask, time zone, locale and host name and no compiler cache,
#    unsigned. Every file the second makes is byte for byte the first's (its unsigned ones),
#    but the sums and the manifests, which name the signed downloads;
# 3. the signatures: osslsigncode verifies the signed program and installer, the signed program
#    less its signature is the unsigned one, gpg verifies SHA256SUMS, and sha256sum -c passes;
# 4. the version is the same in every place a player sees it.
# Against the Qt for Windows that tools/lib/qt-windows.sh built; the Debian 13 package is left out
# (tools/ci/test-debian13.sh builds and tests it from this tree). Run by tools/test.sh beside the
# Windows tests, whose end-to-end runs wait on the clock: its builds run below them in priority.
set -euo pipefail
renice -n 10 $$ >/dev/null
repo=$(cd "$(dirname "$0")/../.." && pwd)
fail() {
    echo "test-release: FAILED: $*" >&2
    echo "test-release: what it made is kept in $work" >&2
    trap - EXIT
    exit 1
}
. "$repo/tools/lib/deps.sh"
install_packages osslsigncode gnupg openssl unzip util-linux binutils
work=$(mktemp -d /tmp/clickerinos-release-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(clickerinos VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")

# The working tree as it is, tracked and new files alike, committed once, tagged as released.
one=$work/one
mkdir -p "$one"
(cd "$repo" && git ls-files -z -co --exclude-standard | xargs -0 cp -a --parents -t "$one")
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid GIT_COMMITTER_NAME=test \
    GIT_COMMITTER_EMAIL=test@example.invalid GIT_AUTHOR_DATE=@1767225600 \
    GIT_COMMITTER_DATE=@1767225600
git -C "$one" init -q
git -C "$one" add -A
git -C "$one" commit -q -m "the tree under test"
git -C "$one" tag "v$version"
two=$work/a/b/c/two
git clone -q --no-local "$one" "$two"

# 1. What is refused, each with the one line that says why.
refused() {  # NAME EXPECTED-LINE COMMAND...
    local name=$1 expected=$2 status=0
    shift 2
    (cd "$one" && "$@") >"$work/out" 2>"$work/err" || status=$?
    [ "$status" != 0 ] || fail "$name: not refused"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -qF "$expected" "$work/err" ||
        fail "$name: refused with \"$(cat "$work/err")\", not one line with \"$expected\""
    [ ! -e "$one/dist" ] || fail "$name: made dist/ all the same"
}
echo "changed" >>"$one/README.md"
refused "a changed file" "uncommitted changes" bash tools/release.sh --no-debian13
git -C "$one" checkout -q README.md
touch "$one/stray"
refused "a new file" "uncommitted changes" bash tools/release.sh --no-debian13
rm "$one/stray"
refused "another version than the tag's" "does not match the tag on HEAD (v$version)" \
    bash tools/release.sh 99.0.0 --no-debian13

# 2. The releaser's run, with keys made here and thrown away.
keys=$work/keys
mkdir -m 700 "$keys"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/key.pem" -out "$keys/cert.pem" -days 2 \
    -subj "/CN=Clickerinos test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/cert.pem" -out "$keys/cert.pfx" \
    -passout pass:throwaway
export GNUPGHOME=$keys/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --passphrase '' --quiet --quick-gen-key "Clickerinos test <test@example.invalid>" \
    ed25519 sign 1d 2>/dev/null
gpgkey=$(gpg --list-keys --with-colons 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
(cd "$one" && umask 022 && TZ=UTC LANG=C.UTF-8 CLICKERINOS_AUTHENTICODE_PASSWORD=throwaway \
    bash tools/release.sh "$version" --no-debian13 --gpg "$gpgkey" \
    --authenticode "$keys/cert.pfx" --base-url https://example.invalid/dl) ||
    fail "the releaser's run"

# The second builder's, as unlike the first as a machine allows.
second=(bash tools/release.sh --no-debian13 --base-url https://example.invalid/dl)
[ "$(id -u)" != 0 ] || second=(unshare --uts sh -c 'hostname second-builder && exec "$@"' sh
    "${second[@]}")
(cd "$two" && umask 077 && TZ=Pacific/Chatham LC_ALL=C CCACHE_DISABLE=1 "${second[@]}") ||
    fail "the second builder's run"

d1=$one/dist/$version d2=$two/dist/$version
[ -d "$d1/unsigned" ] || fail "the signed release keeps no unsigned downloads"
files=$(cd "$d2" && find . -type f | sed 's,^\./,,' | LC_ALL=C sort)
for want in "clickerinos-$version-windows.zip" "clickerinos-$version-windows-setup.exe" \
    "clickerinos-$version-debian12-$(dpkg --print-architecture).deb" \
    "clickerinos-$version-source.tar.gz" BUILDINFO RELEASE-NOTES.md SHA256SUMS clickerinos.json \
    "winget/Clickerinos.Clickerinos.installer.yaml"; do
    grep -qxF "$want" <<<"$files" || fail "the release has no $want"
done
ls "$d2"/qt6-base_*.dsc "$d2"/qt6-base_*.orig.tar.* >/dev/null || fail "no Qt source beside"
differ=()
while read -r file; do
    case $file in SHA256SUMS | clickerinos.json | winget/*) continue ;; esac
    mine=$d1/$file
    [ ! -f "$d1/unsigned/$file" ] || mine=$d1/unsigned/$file
    cmp -s "$mine" "$d2/$file" || differ+=("$file")
done <<<"$files"
if [ ${#differ[@]} -gt 0 ]; then
    # What differs, and why, as diffoscope tells it (installed only now that it is needed).
    install_packages diffoscope-minimal >&2 || true
    for file in "${differ[@]}"; do
        mine=$d1/$file
        [ ! -f "$d1/unsigned/$file" ] || mine=$d1/unsigned/$file
        ! command -v diffoscope >/dev/null ||
            timeout 600 diffoscope --text - "$mine" "$d2/$file" 2>&1 | head -n 100 >&2 || true
    done
    fail "two builds of the same commit differ in: ${differ[*]}"
fi

# 3. The signatures. The signed program, less its signature, is the program anyone can build.
for dir in "$d1" "$d2"; do
    (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c in $dir"
done
gpg --batch --verify "$d1/SHA256SUMS.asc" "$d1/SHA256SUMS" 2>/dev/null || fail "gpg --verify"
[ ! -e "$d2/SHA256SUMS.asc" ] || fail "an unsigned release has a signature"
unzip -q "$d1/clickerinos-$version-windows.zip" clickerinos.exe -d "$work/signed"
unzip -q "$d2/clickerinos-$version-windows.zip" clickerinos.exe -d "$work/unsigned"
for file in "$work/signed/clickerinos.exe" "$d1/clickerinos-$version-windows-setup.exe"; do
    osslsigncode verify -CAfile "$keys/cert.pem" -in "$file" >"$work/verify" 2>&1 ||
        fail "osslsigncode verify $(basename "$file"): $(tail -n 3 "$work/verify")"
done
! osslsigncode verify -CAfile "$keys/cert.pem" -in "$work/unsigned/clickerinos.exe" \
    >/dev/null 2>&1 || fail "the unsigned program verifies as signed"
osslsigncode remove-signature -in "$work/signed/clickerinos.exe" -out "$work/removed.exe" \
    >/dev/null
cmp -s "$work/removed.exe" "$work/unsigned/clickerinos.exe" ||
    fail "the signed clickerinos.exe less its signature is not the unsigned one"
# And the rest of the signed zip is the unsigned zip's.
unzip -q "$d1/clickerinos-$version-windows.zip" -x clickerinos.exe -d "$work/signed/tree"
unzip -q "$d2/clickerinos-$version-windows.zip" -x clickerinos.exe -d "$work/unsigned/tree"
diff -r "$work/signed/tree" "$work/unsigned/tree" >&2 ||
    fail "the signed zip holds more than a signed clickerinos.exe changed"
# The manifests name what is published: the signed installer and zip, by their sums.
setupsum=$(sha256sum <"$d1/clickerinos-$version-windows-setup.exe" | cut -c1-64)
zipsum=$(sha256sum <"$d1/clickerinos-$version-windows.zip" | cut -c1-64)
grep -qi "InstallerSha256: $setupsum" "$d1/winget/Clickerinos.Clickerinos.installer.yaml" ||
    fail "winget's sum is not the installer's"
grep -qF "\"hash\": \"$zipsum\"" "$d1/clickerinos.json" || fail "Scoop's sum is not the zip's"
grep -qF "https://example.invalid/dl/clickerinos-$version-windows.zip" "$d1/clickerinos.json" ||
    fail "Scoop's address is not under --base-url"

# 4. One version everywhere a player sees it.
strings -el "$work/unsigned/clickerinos.exe" | grep -qx "$version" ||
    fail "clickerinos.exe's details do not say $version"
notices=$(unzip -p "$d2/clickerinos-$version-windows.zip" NOTICES.txt)
[[ ${notices%%$'\r'*} == "Clickerinos $version for Windows"* ]] ||
    fail "NOTICES.txt does not say $version"
grep -qF "clickerinos-$version-source.tar.gz" <<<"$notices" ||
    fail "NOTICES.txt does not name the release's source"
[ "$(dpkg-deb -f "$d2"/clickerinos-"$version"-debian12-*.deb Version)" = "$version-1" ] ||
    fail "the .deb is not version $version-1"
tar -tzf "$d2/clickerinos-$version-source.tar.gz" >"$work/tarball"
grep -vq "^clickerinos-$version/" "$work/tarball" &&
    fail "the source tarball holds more than clickerinos-$version/"
# The .deb's folders readable by all, though the second builder's umask was 077.
dpkg-deb -c "$d2"/clickerinos-"$version"-debian12-*.deb >"$work/deb"
grep '^d' "$work/deb" | grep -v '^drwxr-xr-x' &&
    fail "the .deb has folders players cannot read"
grep -qxF "commit: $(git -C "$one" rev-parse HEAD)" "$d2/BUILDINFO" ||
    fail "BUILDINFO names no commit"
grep -qF "## $version" "$one/NEWS.md" && grep -qF "# Clickerinos $version" "$d2/RELEASE-NOTES.md" ||
    fail "no release notes"
echo "test-release: passed"
