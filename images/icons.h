#pragma once

#include <QImage>
#include <QString>

#include <vector>

// The button image with its key green transparent, ready to be scaled with smooth edges.
QImage withoutkey(const QImage& image);

// The image scaled to fit size x size, in the middle of a transparent square.
QImage icon(const QImage& image, int size);

// The menu icons of clear (an image withoutkey() made), one for each size, in
// folder/NxN/apps/clickerinos.png; false, said on stderr, when one could not be written.
bool writeicons(const QImage& clear, const std::vector<int>& sizes, const QString& folder);

// The Windows program's icon: every size of clear in one .ico file at path. Sizes up to 256.
bool writeico(const QImage& clear, const std::vector<int>& sizes, const QString& path);
