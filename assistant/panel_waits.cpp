/*
 * Counts the living PanelWait objects in one shared number, so overlapping waits signal only when
 * the last ends.
 */
#include "assistant/panel_waits.h"

namespace kavo {

PanelWaits& PanelWaits::instance()
{
    static PanelWaits waits;
    return waits;
}

PanelWait::PanelWait()
{
    ++PanelWaits::instance().count_;
}

PanelWait::~PanelWait()
{
    PanelWaits& waits = PanelWaits::instance();
    if (--waits.count_ == 0)
        emit waits.allEnded();
}

} // namespace kavo
