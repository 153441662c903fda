/* Puts the pointer at X,Y of the virtual screen, as a Windows program (or a
 * player's mouse on Windows) does: the system knows at once where it is.
 *
 *   pointer.exe X Y
 *
 * Ends with status 0 once the system says the pointer is there. */
#include <windows.h>

#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    if (!SetCursorPos(x, y)) return 1;
    POINT at;
    return GetCursorPos(&at) && at.x == x && at.y == y ? 0 : 1;
}
