#pragma once
// What the sources of RecoveryWidget share: page positions, panel heights and the guard that
// quiets the item slots. Included by the tab's own sources only.

#include "ui/recovery/RecoveryWidget.h"

namespace recoveryinternal {

constexpr int PANEL_CLOSED = 50;
constexpr int PANEL_OPEN = 170;
constexpr int POSITION_OPTIONS = 0;
constexpr int POSITION_TREE = 3;
constexpr int POSITION_SAVE = 4;
constexpr int PAGE_SCAN = 1;
constexpr int PAGE_FOUND = 2;

} // namespace recoveryinternal

class RecoveryWidget::QuietItems {
public:
    explicit QuietItems(RecoveryWidget* w) : m_w(w) { ++m_w->m_quietItems_i; }
    ~QuietItems() { --m_w->m_quietItems_i; }

private:
    RecoveryWidget* m_w;
};
