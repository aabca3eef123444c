#pragma once

// Shows the application's busy cursor (an override cursor of shape
// Qt::BusyCursor) for the life of the object when `busy` is set, for an edit
// that runs on the GUI thread long enough to be noticed. The cursor is
// restored however the scope is left.
class BusyCursorScope
{
public:
    explicit BusyCursorScope(bool busy);
    ~BusyCursorScope();

    BusyCursorScope(const BusyCursorScope &) = delete;
    BusyCursorScope &operator=(const BusyCursorScope &) = delete;

private:
    bool m_shown;
};
