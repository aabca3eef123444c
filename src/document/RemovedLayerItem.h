#pragma once

class HV_GroupItem;
class QGraphicsItem;

// An item taken out with its layer, and the group it was a member of then
// (null for a top-level item), so that undo can put it back there.
struct RemovedLayerItem
{
    QGraphicsItem *item = nullptr;
    HV_GroupItem *parentGroup = nullptr;
};
