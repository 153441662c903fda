#include "guide/guide.h"

Guide::Guide(World& world) : tip(nullptr), tipdialogue(nullptr), world_(world) {}

void Guide::clickcheck() {}

void Guide::shopcheck() {}
