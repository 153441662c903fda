#!/bin/sh
# Stands in for the game behind the launcher under test: writes down how it was started.
{
    echo "pid=$$"
    echo "cwd=$(pwd -P)"
    echo "args=$#"
    echo "umask=$(umask)"
} >"$STUBRECORD"
