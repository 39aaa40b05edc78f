/*
 * Detects drives from image files and runs a recovery tab on them while the event loop keeps
 * turning. detect fills records, from which partition and drive pick the one a test hands to scan;
 * scan works the tab's own buttons and waits until tab and engine are idle. Engine results arrive
 * as signals, so the waits go through waitUntil, which keeps delivering events.
 */
#include "tests/recovery/RecoveryHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Checked after done, so a condition met during the last pass still counts.
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

bool EngineOnImages::detect(const QStringList& images)
{
    qputenv("HALVORINE_DRIVES", images.join(QLatin1Char(':')).toLocal8Bit());
    records.clear();
    QObject::connect(&hw, &HardwareInterface::m_addDrive, &hw, [this](DRIVE_INFO* info) { records.append(info); });
    // Queued like the records, so every record has arrived when the flag is set (a spy would
    // see the end directly, before the last records were delivered).
    bool finished = false;
    QMetaObject::Connection end = QObject::connect(&hw, &HardwareInterface::m_detectingDrivesFinished, &hw,
                                                   [&finished]() { finished = true; }, Qt::QueuedConnection);
    const bool started = hw.m_startGetDrives_u32() == 0;
    // A refused start returns at once instead of waiting out the 60 seconds. The end signal alone
    // is not enough, as the engine must also have stopped running.
    const bool done = started && waitUntil([&]() { return finished && !hw.isRunning(); }, 60000);
    // The lambda refers to the local finished, so the connection must not outlive this call.
    QObject::disconnect(end);
    return done;
}

DRIVE_INFO* EngineOnImages::partition(quint8 drive, quint8 index) const
{
    // A drive and its partitions share the drive index, and only the type tells them apart.
    for (DRIVE_INFO* r : records)
        if (r->driveIndex_u8 == drive && r->partIndex_u8 == index && r->driveType_u8 == DRIVE_TYPE_PARTITION)
            return r;
    return nullptr;
}

DRIVE_INFO* EngineOnImages::drive(quint8 drive) const
{
    for (DRIVE_INFO* r : records)
        if (r->driveIndex_u8 == drive && r->driveType_u8 != DRIVE_TYPE_PARTITION)
            return r;
    return nullptr;
}

TabOnEngine::TabOnEngine(HardwareInterface* hw) : hw(hw), tab(new RecoveryWidget)
{
    tab->m_setHardwareInterface_v(hw);
    tab->m_readSettings_v();
    tab->m_defaultPartToogled(true);
    tab->m_defaultHDDToogled(true);
    // Connected after the setup calls, so signals from those are not counted. The lambdas hold
    // this, so the object must stay where it was built.
    QObject::connect(tab.get(), &RecoveryWidget::m_startActivity, [this](quint8 c) { started.append(c); });
    QObject::connect(tab.get(), &RecoveryWidget::m_stopActivity, [this](quint8 c) { stopped.append(c); });
    QObject::connect(tab.get(), &RecoveryWidget::m_refreshDriveList, [this]() { ++refreshes; });
    tab->resize(900, 600);
}

bool TabOnEngine::waitIdle(int ms)
{
    return waitUntil(
        [this]() {
            // Equal counts mean that as many activities ended as began. Without an engine only the
            // tab's side is checked.
            return !tab->m_hasThreads_b() && (!hw || (!hw->isRunning() && hw->m_getOperation_u8() == 0)) &&
                   started.size() == stopped.size();
        },
        ms);
}

bool TabOnEngine::scan(DRIVE_INFO* part, const char* preset)
{
    if (!part)
        return false;
    tab->m_setSourceDrive_v(part);
    widget<QRadioButton>(preset)->setChecked(true);
    widget<QPushButton>("scanPushButton")->click();
    return waitIdle();
}

QStandardItem* TabOnEngine::treeItem(const QString& path) const
{
    QStandardItemModel* model = tab->m_getTreeModel();
    QStandardItem* item = model->invisibleRootItem();
    for (const QString& name : path.split(QLatin1Char('/'))) {
        QStandardItem* next = nullptr;
        // The first row with the name wins, and a later row of the same name is not tried if the
        // rest of the path fails.
        for (int row = 0; row < item->rowCount() && !next; ++row)
            if (item->child(row, 0)->text() == name)
                next = item->child(row, 0);
        if (!next)
            return nullptr;
        item = next;
    }
    return item;
}

int TabOnEngine::pageAt(int position) const
{
    // The number is stored with the tab, so it moves along when tabs are reordered; a position
    // without a tab gives 0.
    return tab->tabBar()->tabData(position).toInt();
}

QSortFilterProxyModel* TabOnEngine::table() const
{
    return qobject_cast<QSortFilterProxyModel*>(widget<QTreeView>("elemsTableView")->model());
}

FoundPartModel* TabOnEngine::found() const
{
    return qobject_cast<FoundPartModel*>(widget<QTreeView>("partTreeView")->model());
}
