#pragma once

// Panel handlers that wait in a nested event loop (a download, an add to the
// draft, a message box) must not have their panel deleted under them: the
// settings dialog can be accepted meanwhile, and the pane's rebuild would
// schedule the panel for deletion, which the nested loop then carries out.
// The pane defers its rebuild while any loop deeper than the main one runs;
// a handler may also hold a PanelWait for as long as it runs, which defers
// the rebuild until no PanelWait is left, whatever loop the handler runs in.

#include <QObject>

namespace kavo {

class PanelWaits : public QObject {
    Q_OBJECT
public:
    static PanelWaits& instance();
    bool any() const { return count_ > 0; }

signals:
    // The last running wait has ended.
    void allEnded();

private:
    friend class PanelWait;
    int count_ = 0;
};

class PanelWait {
public:
    PanelWait();
    ~PanelWait();
    PanelWait(const PanelWait&) = delete;
    PanelWait& operator=(const PanelWait&) = delete;
};

} // namespace kavo
