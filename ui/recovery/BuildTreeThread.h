#pragma once
// Makes the tree items of the first two folder levels below a root element and hands each to
// the user-interface thread, which inserts it. Items carry data only (name, check state,
// element); icons are set where the item is inserted, in the user-interface thread.

#include "engine/fs/StructureElement.h"

#include <QThread>

#include <atomic>

class QStandardItem;

class BuildTreeThread : public QThread {
    Q_OBJECT
public:
    explicit BuildTreeThread(QObject* parent = nullptr);

    void m_setRootElem_v(STRUCTURE_ELEMENT* root) { m_root_pSE = root; }
    void m_setParentItem_v(QStandardItem* item) { m_parentItem = item; }

    // A checkable, read-only item for a folder element, without icon.
    static QStandardItem* m_makeItem(STRUCTURE_ELEMENT* elem, const QString& text);
    static QStandardItem* m_makeItem(STRUCTURE_ELEMENT* elem);
    // The element an item shows; null when it holds none.
    static STRUCTURE_ELEMENT* m_element_pSE(const QStandardItem* item);

    quint32 m_addChildItems_u32(STRUCTURE_ELEMENT* elem, QStandardItem* parentItem);

signals:
    void m_buildTreeFinished();
    void m_insertRow(QStandardItem* item, QStandardItem* parent);

public slots:
    void m_stop();

protected:
    void run() override;

private:
    QStandardItem* m_parentItem = nullptr;
    STRUCTURE_ELEMENT* m_root_pSE = nullptr;
    std::atomic<quint8> m_stop_u8{0};
};
