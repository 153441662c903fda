/*
 * Holds the world by reference, so it must outlive the shop; el_shop() and close_shop() leave shop
 * and shopwinningdoes unchanged.
 */
#include "windows/shop.h"

Shop::Shop(World& world) : world_(world) {}

void Shop::el_shop() {}

void Shop::close_shop() {}
