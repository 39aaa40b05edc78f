/*
 * Walks the element tree depth-first on a worker thread and emits an unparented item for each
 * folder it meets, skipping files. The root and the parent item must be set before start(),
 * because run() reads them without a lock. m_buildTreeFinished follows even after a stop.
 */
#include "ui/recovery/BuildTreeThread.h"

#include "ui/DisplayNames.h"
#include "ui/UiLogging.h"

#include <QDebug>
#include <QStandardItem>

BuildTreeThread::BuildTreeThread(QObject* parent) : QThread(parent) {}

QStandardItem* BuildTreeThread::m_makeItem(STRUCTURE_ELEMENT* elem, const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setCheckable(true);
    item->setEditable(false);
    item->setData(int(elem->checkState_u8), Qt::CheckStateRole);
    item->setData(QVariant::fromValue(elem), Qt::UserRole);
    return item;
}

QStandardItem* BuildTreeThread::m_makeItem(STRUCTURE_ELEMENT* elem)
{
    return m_makeItem(elem, displaynames::elementName(elem));
}

STRUCTURE_ELEMENT* BuildTreeThread::m_element_pSE(const QStandardItem* item)
{
    if (!item)
        return nullptr;
    const QVariant value = item->data(Qt::UserRole);
    return value.canConvert<STRUCTURE_ELEMENT*>() ? value.value<STRUCTURE_ELEMENT*>() : nullptr;
}

// Only sets a flag, which the loop tests before each child; items already emitted stay with the
// receiver.
void BuildTreeThread::m_stop()
{
    m_stop_u8 = 1;
}

void BuildTreeThread::run()
{
    qCDebug(lcUi) << "BuildTreeThread::run";
    m_addChildItems_u32(m_root_pSE, m_parentItem);
    emit m_buildTreeFinished();
}

quint32 BuildTreeThread::m_addChildItems_u32(STRUCTURE_ELEMENT* elem, QStandardItem* parentItem)
{
    if (!elem)
        return 0xFFFFFFFF;
    // Two levels below the root; deeper ones are made when the user opens a folder.
    if (elem->parent_pSE && elem->parent_pSE->parent_pSE && !elem->parent_pSE->parent_pSE->parent_pSE)
        return 0xFFFFFFFF;
    for (STRUCTURE_ELEMENT* child = elem->firstChild_pSE; child && !m_stop_u8; child = child->next_pSE) {
        if (!child->isDir_u8)
            continue;
        QStandardItem* item = m_makeItem(child);
        // The parent is announced before its children, so a receiver taking the signals in order
        // has it in the tree when they arrive.
        emit m_insertRow(item, parentItem);
        m_addChildItems_u32(child, item);
    }
    return 0;
}
