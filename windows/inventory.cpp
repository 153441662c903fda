/*
 * Keeps a reference to the world; its two calls leave it untouched.
 */
#include "windows/inventory.h"

Inventory::Inventory(World& world) : world_(world) {}

void Inventory::inventoro() {}

void Inventory::close_inventory() {}
