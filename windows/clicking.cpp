#include "windows/clicking.h"

Clicking::Clicking(World& world) : world_(world), random_(std::random_device{}()) {}

void Clicking::buttonclick() {}

void Clicking::numbahg() {}
