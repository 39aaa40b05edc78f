#pragma once
// What the sources of RecoveryWidget share: the steps, panel heights and the guard that quiets
// the item slots. Included by the tab's own sources only.

#include "ui/recovery/RecoveryWidget.h"

namespace recoveryinternal {

using Step = RecoveryNavigation::Step;

constexpr int PANEL_CLOSED = 50;
constexpr int PANEL_OPEN = 170;
// The engine's sector of a drive that stopped answering, while it answers.
constexpr quint64 DRIVE_ANSWERED = ~quint64(0);

} // namespace recoveryinternal

class RecoveryWidget::QuietItems {
public:
    explicit QuietItems(RecoveryWidget* w) : m_w(w) { ++m_w->m_quietItems_i; }
    ~QuietItems() { --m_w->m_quietItems_i; }

private:
    RecoveryWidget* m_w;
};
