#pragma once
// Follows one running engine operation: every 150 ms it turns the engine's progress counters
// into percentages, keeps them and signals the tab. It only reads the engine, which writes its
// records from the worker, and never touches a widget.

#include <QThread>

#include <atomic>

class HardwareInterface;

class ProgressThread : public QThread {
    Q_OBJECT
public:
    explicit ProgressThread(QObject* parent = nullptr);
    ~ProgressThread() override;

    void m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }
    // Ends the poll at its next step, whatever the engine does (the window is closing).
    void m_stop_v() { m_stop_u8 = 1; }

    // The overall percentage, and the current file's while files are saved, as last polled.
    quint8 m_getProgress_u8() const { return m_progress_u8; }
    quint8 m_getSubProgress_u8() const { return m_subProgress_u8; }

    // Share done of `total` when `left` remain, 0 to 100; `previous` when total is 0.
    static quint8 m_percent_u8(quint64 total, quint64 left, quint8 previous);

signals:
    void m_progressUpdate();

protected:
    void run() override;

private:
    HardwareInterface* m_hwInterface = nullptr;
    std::atomic<quint8> m_stop_u8{0};
    std::atomic<quint8> m_progress_u8{0};
    std::atomic<quint8> m_subProgress_u8{0};

    bool m_sleep_b();
};
