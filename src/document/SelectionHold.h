#pragma once

class HV_QGraphicsScene;

// Held by an edit that hides or locks many objects, or moves them between
// layers. Each object that leaves the selection on its own makes Qt report
// the change, and the scene's bookkeeping would walk the whole selection
// again for every one of them; under the hold the scene only notes that the
// selection changed, and as the hold ends brings it up to date once, when
// the edit changed it or left an item in it that no longer shows (or
// always, on request). Other signals of the scene pass as usual, and
// nothing is reported when the selection stayed as it was, as a change of a
// layer's settings alone leaves it. Holds nest: the outermost one refreshes.
class SelectionHold
{
public:
    explicit SelectionHold(HV_QGraphicsScene *scene);
    ~SelectionHold();

    SelectionHold(const SelectionHold &) = delete;
    SelectionHold &operator=(const SelectionHold &) = delete;

    // The selection is refreshed as the hold ends, changed or not.
    void refreshAtEnd() { m_refresh = true; }

private:
    HV_QGraphicsScene *m_scene;
    bool m_refresh = false;
};
