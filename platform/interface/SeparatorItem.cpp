/*
 * Disables the item through the base class, since its own setter does nothing.
 */
#include "SeparatorItem.h"

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) { BMenuItem::SetEnabled(false); }

BSeparatorItem::~BSeparatorItem() = default;

void BSeparatorItem::SetEnabled(bool enabled) {}
