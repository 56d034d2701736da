#!/usr/bin/env bash
# install_test.sh: the program installed as a desktop program, into a
# prefix of the test's own, and run from there as a user would: from the
# root folder, where no texture lies, in a virtual X server.
#
# Usage: install_test.sh CHECK BUILD PREFIX
#   install   installs BUILD into PREFIX, made anew, and checks every file
#   timedemo  the installed far-room walk, timed from /, ends where its
#             .end file says
#   levels    a level named bare is the shipped one unless the working
#             folder has one of the name, walked or checked; a missing one
#             is said in one line
#   desktop   the menu entry passes desktop-file-validate, its icon is there
#   manual    the manual page renders with no warning and tells every
#             option --help tells
#   remove    removes PREFIX
set -euo pipefail

check=$1
build=$2
prefix=$3
data="$prefix/share/portalwalk"
program="$prefix/bin/portalwalk"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# expect WHAT EXPECTED ACTUAL
expect() {
    if [ "$2" != "$3" ]; then
        fail "$1: expected \"$2\", got \"$3\""
    fi
}

# Runs the installed program from /, its configuration folder empty and
# its own; sets status, out and err.
scratch=$(mktemp -d /tmp/portalwalk-install-XXXXXX)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

run_in() {
    local folder=$1
    shift
    status=0
    (cd "$folder" && XDG_CONFIG_HOME="$scratch/config" timeout 60 "$program" "$@") \
        >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    out=$(cat "$scratch/out")
    err=$(cat "$scratch/err")
}

start_x() {
    local fifo="$scratch/displayfd"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    local number
    read -r number <"$fifo"
    export DISPLAY=":$number"
}

case $check in
install)
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    for f in bin/portalwalk bin/portalwalk-draw-map bin/portalwalk-play-walk bin/portalwalk-make-grid; do
        [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
    done
    for f in bin/draw_map bin/play_walk bin/make_grid; do
        [ ! -e "$prefix/$f" ] || fail "$f is installed under the build tree's name"
    done
    for f in share/portalwalk/brick.pcx share/portalwalk/brickd.pcx share/portalwalk/weirdo.pcx \
        share/man/man6/portalwalk.6 share/applications/portalwalk.desktop; do
        [ -f "$prefix/$f" ] || fail "$f is not installed"
    done
    for f in "$source_dir"/levels/*.toml "$source_dir"/walks/*.walk "$source_dir"/walks/*.end; do
        folder=$(basename "$(dirname "$f")")
        cmp -s "$f" "$data/$folder/$(basename "$f")" || fail "$folder/$(basename "$f") is not installed as it is"
    done
    for size in 64 128; do
        icon="$prefix/share/icons/hicolor/${size}x$size/apps/portalwalk.png"
        expect "the icon of $size" "PNG image data, $size x $size" "$(file -b "$icon" | cut -d, -f1,2)"
    done
    ;;
timedemo)
    for t in brick.pcx brickd.pcx weirdo.pcx; do
        [ ! -e "/$t" ] || fail "/$t is there: the program would not need its own"
    done
    start_x
    run_in / --no-config --window --timedemo "$data/walks/far-room.walk"
    expect "status" 0 "$status"
    expect "standard error" "" "$err"
    expect "where the walk ends" "$(tail -n 1 "$data/walks/far-room.end")" "$(tail -n 1 <<<"$out")"
    ;;
levels)
    start_x
    # Found among the shipped levels, its textures among the shipped files.
    run_in / --no-config --window ring.toml --timedemo "$data/walks/ring.walk"
    expect "ring.toml from /: status" 0 "$status"
    expect "ring.toml from /: standard error" "" "$err"
    expect "ring.toml from /: where the walk ends" "$(tail -n 1 "$data/walks/ring.end")" "$(tail -n 1 <<<"$out")"
    # A file of the name in the working folder comes first: this one is
    # another level, of which the ring's walk is not.
    mkdir "$scratch/here"
    cp "$data/levels/two-rooms.toml" "$scratch/here/ring.toml"
    run_in "$scratch/here" --no-config --window ring.toml --timedemo "$data/walks/ring.walk"
    expect "another ring.toml here: status" 1 "$status"
    case $err in
    "portalwalk: $data/walks/ring.walk: a walk of ring.toml ("*"), not of ring.toml ("*")") ;;
    *) fail "another ring.toml here: the walk is not refused as of another level: $err" ;;
    esac
    # A name with a folder is read as it is given.
    run_in / --no-config ./ring.toml
    expect "./ring.toml from /" "1 portalwalk: ./ring.toml: no such file" "$status $err"
    unset DISPLAY
    run_in / --no-config no-such-level.toml
    expect "a level neither here nor shipped" \
        "1 portalwalk: no-such-level.toml: no such file here or in $(realpath "$data")/levels" "$status $err"
    # Checked as it would be walked, without a display: the shipped level
    # and its shipped textures.
    run_in / --check ring.toml
    expect "--check ring.toml from /" "0 $(realpath "$data")/levels/ring.toml: ok (8 sectors, 32 walls)" \
        "$status $out"
    run_in / --check ring.toml no-such-level.toml
    expect "--check of a level neither here nor shipped" \
        "1 portalwalk: no-such-level.toml: no such file here or in $(realpath "$data")/levels" "$status $err"
    ;;
desktop)
    entry="$prefix/share/applications/portalwalk.desktop"
    expect "desktop-file-validate" "" "$(desktop-file-validate "$entry" 2>&1)"
    expect "the entry's program" "Exec=portalwalk" "$(grep '^Exec=' "$entry")"
    expect "the entry's icon" "Icon=portalwalk" "$(grep '^Icon=' "$entry")"
    ;;
manual)
    page="$prefix/share/man/man6/portalwalk.6"
    expect "groff's warnings" "" "$(groff -ww -man -z "$page" 2>&1)"
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man-err")
    expect "man's warnings" "" "$(cat "$scratch/man-err")"
    run_in / --help
    options=$(grep -o -- '--[a-z-]*[a-z]' <<<"$out" | sort -u)
    [ "$(wc -l <<<"$options")" -ge 12 ] || fail "--help tells too few options: $options"
    for option in $options; do
        grep -q -- "$option" <<<"$text" || fail "the manual page does not tell $option"
    done
    ;;
remove)
    rm -rf "$prefix"
    ;;
*)
    echo "usage: install_test.sh install|timedemo|levels|desktop|manual|remove BUILD PREFIX" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "$check: passed"
