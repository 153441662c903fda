// The one program that draws the game's images: the two the game shows, into the folder given,
// or the icons made from the button image, for the menu or for the Windows program.
//
//   drawimages FOLDER                             button.png and reset.png, into FOLDER
//   drawimages --icons BUTTON_PNG FOLDER SIZE...  the menu icons, FOLDER/NxN/apps/clickerinos.png
//   drawimages --ico BUTTON_PNG FILE SIZE...      the Windows program's icon, every size in FILE
//
// The same input makes the same bytes every run.

#include "images/gameimages.h"
#include "images/icons.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s OUTPUT_FOLDER\n"
                 "       %s --icons BUTTON_PNG OUTPUT_FOLDER SIZE...\n"
                 "       %s --ico BUTTON_PNG OUTPUT_ICO SIZE...\n",
                 program, program, program);
}

bool write(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int gameimages(const char* folderarg) {
    const QDir folder(QString::fromLocal8Bit(folderarg));
    if (!folder.exists()) {
        std::fprintf(stderr, "no such folder: %s\n", folderarg);
        return 2;
    }
    const bool button = write(drawbutton(), folder, QStringLiteral("button.png"));
    const bool reset = write(drawreset(), folder, QStringLiteral("reset.png"));
    return button && reset ? 0 : 1;
}

// --icons or --ico: BUTTON_PNG OUTPUT SIZE... in args.
int icons(bool ico, int count, char** args) {
    const QImage button(QString::fromLocal8Bit(args[0]));
    if (button.isNull()) {
        std::fprintf(stderr, "cannot read %s as an image\n", args[0]);
        return 1;
    }
    std::vector<int> sizes;
    for (int i = 2; i < count; ++i) {
        const int size = std::atoi(args[i]);
        if (size <= 0 || (ico && size > 256)) {
            std::fprintf(stderr, "not a size: %s\n", args[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    const QImage clear = withoutkey(button);
    const QString output = QString::fromLocal8Bit(args[1]);
    if (!ico) return writeicons(clear, sizes, output) ? 0 : 1;
    if (writeico(clear, sizes, output)) return 0;
    std::fprintf(stderr, "could not write %s\n", args[1]);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && argv[1][0] != '-') return gameimages(argv[1]);
    const bool ico = argc > 1 && std::strcmp(argv[1], "--ico") == 0;
    const bool menu = argc > 1 && std::strcmp(argv[1], "--icons") == 0;
    if ((ico || menu) && argc >= 5) return icons(ico, argc - 2, argv + 2);
    usage(argv[0]);
    return 2;
}
