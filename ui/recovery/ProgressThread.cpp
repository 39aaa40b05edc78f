#include "ui/recovery/ProgressThread.h"

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardwareInterface.h"
#include "ui/UiLogging.h"

#include <QDebug>

namespace {
constexpr int PERIOD_MS = 150;
constexpr int SLEEP_STEP_MS = 10;
} // namespace

ProgressThread::ProgressThread(QObject* parent) : QThread(parent) {}

ProgressThread::~ProgressThread()
{
    // Owners wait before deleting; this only keeps a forgotten thread from outliving its object.
    m_stop_u8 = 1;
    wait();
}

quint8 ProgressThread::m_percent_u8(quint64 total, quint64 left, quint8 previous)
{
    if (total == 0)
        return previous;
    if (left >= total)
        return 0;
    // 128 bits: sizes of many terabytes times 100 overflow 64.
    return quint8(static_cast<unsigned __int128>(total - left) * 100 / total);
}

// The period, in short steps so that a stop request ends the thread quickly.
bool ProgressThread::m_sleep_b()
{
    for (int slept = 0; slept < PERIOD_MS; slept += SLEEP_STEP_MS) {
        if (m_stop_u8)
            return false;
        QThread::msleep(SLEEP_STEP_MS);
    }
    return !m_stop_u8;
}

void ProgressThread::run()
{
    qCDebug(lcUi) << "ProgressThread::run";
    HardwareInterface* hw = m_hwInterface;
    if (!hw || !m_sleep_b())
        return;
    quint8 overall = hw->m_getProgress_u8();
    if (overall > 99)
        return;
    m_progress_u8 = overall;
    quint8 last = 0;
    // An operation that was seen running and then went idle has ended, even when nothing
    // raised the stop flag (a refused or failed start, an operation without a final flag).
    bool seenRunning = false;
    for (;;) {
        if (hw->m_getStopped_u8())
            return;
        const quint8 operation = hw->m_getOperation_u8();
        switch (operation) {
        case OPERATION_SCAN_DRIVE:
        case OPERATION_SCAN_PARTITION:
        case OPERATION_SAVE_STRUCT:
        case OPERATION_LOAD_STRUCT:
            last = m_percent_u8(hw->m_getTotal_u64(), hw->m_getTotalLeft_u64(), last);
            overall = qMax(overall, last);
            m_progress_u8 = overall;
            break;
        case OPERATION_RECOVER_FILES:
            overall = qMax(overall, m_percent_u8(hw->m_getSelectedSize_u64(), hw->m_getSelectedSizeLeft_u64(), overall));
            last = m_percent_u8(hw->m_getCurrentSize_u64(), hw->m_getCurrentSizeLeft_u64(), last);
            m_progress_u8 = overall;
            m_subProgress_u8 = last;
            break;
        default:
            if (seenRunning)
                return;
            break;
        }
        if (operation != OPERATION_NONE && operation != OPERATION_GET_DRIVES)
            seenRunning = true;
        emit m_progressUpdate();
        if (!m_sleep_b() || overall > 99)
            return;
    }
}
