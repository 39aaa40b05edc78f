/*
 * Lets the user search a tree of elements on a worker thread and tick, preview or jump to the
 * hits. A start hands the filter and start element to a new thread, and a timer moves its hits in
 * batches into a table model shown through a sorting model. A natural finish, the Stop button,
 * going back and closing all end in the same cleanup, which collects the last hits before deleting
 * the thread. The elements to search must be set before a search starts. The navigation helpers at
 * the end work on the views passed to them and open the folder holding a hit.
 */
#include "ui/recovery/SearchDialog.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/ElementSelection.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"
#include "ui/recovery/FilterDialog.h"
#include "ui/recovery/SearchThreadClass.h"
#include "ui_SearchDialog.h"

#include <QStandardItemModel>
#include <QTreeView>

namespace {

constexpr int RESULT_BATCH_MS = 100;

// The element of column 0 of a tree item index, or null.
STRUCTURE_ELEMENT* elementOf(const QModelIndex& index)
{
    return ElemsTableModel::m_elementAt_pSE(index);
}

} // namespace

SearchDialog::SearchDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::SearchDialog)
{
    m_ui->setupUi(this);
    setModal(true);
    // Closing deletes the dialog, so it has to be created on the heap, and a pointer kept to it is
    // dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);

    m_resultModel = new ElemsTableModel(this);
    m_resultSortModel = new ElemsSortModel(this);
    m_resultSortModel->setSourceModel(m_resultModel);
    m_resultSortModel->setDynamicSortFilter(true);
    QTreeView* view = m_ui->SearchTreeView;
    view->setModel(m_resultSortModel);
    view->setAllColumnsShowFocus(true);
    view->setRootIsDecorated(false);

    showResultButtons(false);
    // The combo boxes signal only on a change and are connected further down, so the range fields
    // get their first visibility from these direct calls.
    m_sizeFilterChanged(SIZE_FILTER_ALL);
    m_dateFilterChanged(DATE_FILTER_ALL);
    m_ui->SearchDateEdit1->setDate(QDate::currentDate());
    m_ui->SearchDateEdit2->setDate(QDate::currentDate());
    m_resultTimer.setInterval(RESULT_BATCH_MS);

    connect(m_ui->SearchSizeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchDialog::m_sizeFilterChanged);
    connect(m_ui->SearchDateComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchDialog::m_dateFilterChanged);
    connect(m_ui->SearchBackPushButton, &QPushButton::clicked, this, &SearchDialog::m_back);
    connect(m_ui->SearchShowPushButton, &QPushButton::clicked, this, &SearchDialog::m_goToSelected);
    connect(m_ui->SearchPreviewPushButton, &QPushButton::clicked, this, &SearchDialog::m_preview);
    connect(m_ui->SearchStartPushButton, &QPushButton::clicked, this, &SearchDialog::m_startStopSearch);
    connect(m_ui->SearchCancelPushButton, &QPushButton::clicked, this, &SearchDialog::reject);
    connect(m_resultModel, &QStandardItemModel::itemChanged, this, &SearchDialog::m_changeElementState);
    connect(&m_resultTimer, &QTimer::timeout, this, &SearchDialog::m_addElemToTable);
}

SearchDialog::~SearchDialog()
{
    // Covers destruction without done(), for example by the parent. After a normal close no thread
    // is left, and the call only resets the button and bar.
    m_stopSearch();
}

// Each count belongs to the start element beside it, and a search passes on the matching pair. A
// null element keeps a count of 0.
void SearchDialog::m_setElements_v(HardwareInterface* hw, STRUCTURE_ELEMENT* root, STRUCTURE_ELEMENT* selected)
{
    quint64 rootCount = 0, selectedCount = 0;
    if (root)
        hw->m_countElements_u32(root, rootCount);
    if (selected)
        hw->m_countElements_u32(selected, selectedCount);
    m_setRootElem_v(root);
    m_setSelectedElem_v(selected);
    m_setRootCount_v(rootCount);
    m_setSelectedCount_v(selectedCount);
}

void SearchDialog::done(int result)
{
    // Cancel, Escape, the window's close button and Show selected all end here: no search
    // thread outlives the dialog.
    m_stopSearch();
    QDialog::done(result);
}

void SearchDialog::showResultButtons(bool show)
{
    m_ui->SearchBackPushButton->setVisible(show);
    m_ui->SearchShowPushButton->setVisible(show);
    m_ui->SearchPreviewPushButton->setVisible(show);
}

void SearchDialog::m_sizeFilterChanged(int index)
{
    FilterDialog::m_showRangeFields_v(index, m_ui->SearchSizeSpinBox1, m_ui->SearchSizeSepLabel,
                                      m_ui->SearchSizeSpinBox2);
}

void SearchDialog::m_dateFilterChanged(int index)
{
    FilterDialog::m_showRangeFields_v(index, m_ui->SearchDateEdit1, m_ui->SearchDateSepLabel, m_ui->SearchDateEdit2);
}

// A non-null m_searchThread means a search is running, and the one button then acts as Stop.
// Otherwise it starts a search, first switching to the result page if the settings are showing; on
// the result page it searches again with the same settings.
void SearchDialog::m_startStopSearch()
{
    if (m_searchThread) {
        m_stopSearch();
        return;
    }
    if (m_ui->SearchStackedWidget->currentWidget() == m_ui->SearchSettingsPage) {
        showResultButtons(true);
        m_ui->SearchStackedWidget->setCurrentWidget(m_ui->SearchResultPage);
    }
    m_startSearch_v();
}

void SearchDialog::m_startSearch_v()
{
    m_ui->SearchProgressBar->show();
    m_ui->SearchStartPushButton->setText(tr("Stop"));
    // Emptying the table also makes the next batch count as the first one, which sets the column
    // widths again.
    m_resultModel->removeRows(0, m_resultModel->rowCount());
    m_ui->SearchProgressBar->setValue(0);

    m_searchThread = new SearchThreadClass;
    // The combo box positions are passed on as the filter kinds, so the order of their entries has
    // to agree with the filter constants.
    m_searchThread->m_setFilter_v(m_ui->SearchNameLineEdit->text(), m_ui->SearchCaseCheckBox->isChecked(),
                                  quint32(m_ui->SearchSizeComboBox->currentIndex()),
                                  quint64(m_ui->SearchSizeSpinBox1->value()), quint64(m_ui->SearchSizeSpinBox2->value()),
                                  quint32(m_ui->SearchDateComboBox->currentIndex()), m_ui->SearchDateEdit1->date(),
                                  m_ui->SearchDateEdit2->date());
    const bool fromRoot = m_ui->SearchRootRadioButton->isChecked();
    m_searchThread->m_setStartElem_v(fromRoot ? m_root_pSE : m_selected_pSE);
    m_searchThread->m_setElemCount_v(fromRoot ? m_rootCount_u64 : m_selectedCount_u64);

    // A finish signal already queued from the worker is still delivered after a disconnect. If
    // search 1 finishes just as the user stops it and starts search 2, the late signal carries 1
    // while the counter is 2, so it doesn't stop the new search.
    const quint64 number = ++m_searchNumber_u64;
    connect(m_searchThread, &SearchThreadClass::m_searchFinished, this, [this, number] {
        if (number == m_searchNumber_u64)
            m_stopSearch();
    });
    connect(m_searchThread, &SearchThreadClass::m_setProgress, m_ui->SearchProgressBar, &QProgressBar::setValue);
    m_resultTimer.start();
    m_searchThread->start();
}

// Can be called at any time, also with no search running. The steps depend on their order: ask the
// thread to stop, wait for it, take its last hits, then delete it.
void SearchDialog::m_stopSearch()
{
    m_ui->SearchProgressBar->hide();
    m_ui->SearchStartPushButton->setText(tr("Search"));
    if (!m_searchThread)
        return;
    m_resultTimer.stop();
    disconnect(m_searchThread, nullptr, this, nullptr);
    disconnect(m_searchThread, nullptr, m_ui->SearchProgressBar, nullptr);
    m_searchThread->m_stop_v();
    // The walk tests the stop flag at every element and reads nothing but memory, so this
    // wait ends at once.
    m_searchThread->wait();
    // What was found before the stop stays listed.
    m_addElemToTable();
    // Must follow both the wait, as Qt doesn't allow a running QThread to be destroyed, and the
    // last m_addElemToTable, which does nothing once the pointer is null.
    delete m_searchThread;
    m_searchThread = nullptr;
}

void SearchDialog::m_addElemToTable()
{
    if (!m_searchThread)
        return;
    const QVector<STRUCTURE_ELEMENT*> hits = m_searchThread->m_takeResults_QV();
    if (hits.isEmpty())
        return;
    // Read before appending, so widths are set once per search and later batches leave the user's
    // own column sizes alone. A view 1000 wide gives 400, 180, 180 and 180.
    const bool first = m_resultModel->rowCount() == 0;
    m_resultModel->m_appendElements_v(hits);
    if (first) {
        QTreeView* view = m_ui->SearchTreeView;
        const int width = view->width();
        view->setColumnWidth(ELEMS_COLUMN_NAME, int(width * 0.4));
        view->setColumnWidth(ELEMS_COLUMN_SIZE, int(width * 0.18));
        view->setColumnWidth(ELEMS_COLUMN_CREATED, int(width * 0.18));
        view->setColumnWidth(ELEMS_COLUMN_MODIFIED, int(width * 0.18));
    }
}

void SearchDialog::m_changeElementState(QStandardItem* item)
{
    STRUCTURE_ELEMENT* elem = ElemsTableModel::m_elementAt_pSE(item ? item->index() : QModelIndex());
    if (!elem)
        return;
    // The model has written the click into the element; the states below and above follow.
    // Nothing is counted here: the tab recounts after the dialog.
    elem->checkState_u8 = m_resultModel->m_previousState_u8();
    // Any state other than unchecked (0) counts as ticked, a partial mark included.
    ElementSelection().m_setTicked_v(elem, item->data(Qt::CheckStateRole).toInt() != 0);
    // Other rows (an ancestor or descendant listed too) show their new marks.
    m_ui->SearchTreeView->viewport()->update();
    emit m_ticksChanged();
}

STRUCTURE_ELEMENT* SearchDialog::currentResult() const
{
    return ElemsTableModel::m_elementAt_pSE(m_ui->SearchTreeView->currentIndex());
}

// The hits stay in the model until the next start clears them.
void SearchDialog::m_back()
{
    showResultButtons(false);
    m_stopSearch();
    m_ui->SearchStackedWidget->setCurrentWidget(m_ui->SearchSettingsPage);
}

void SearchDialog::m_goToSelected()
{
    if (!m_ui->SearchTreeView->currentIndex().isValid())
        return;
    m_stopSearch();
    // Emitted before accept(), since closing leads to the dialog's deletion.
    emit m_goToFile(currentResult(), m_ui->SearchRootRadioButton->isChecked());
    accept();
}

void SearchDialog::m_preview()
{
    if (m_ui->SearchTreeView->currentIndex().isValid())
        emit m_previewFile(currentResult());
}

// Turns an element into its tree index by collecting its parents up to the start, then descending
// in reverse. For C inside B inside start A, path is [C, B]: B is looked up under A, then C under
// B. If elem is the start's own element, path is empty and start is returned. An element that
// isn't below the start gives an invalid index.
QModelIndex SearchDialog::m_findTreeIndex(STRUCTURE_ELEMENT* elem, const QModelIndex& start,
                                          const std::function<void(const QModelIndex&)>& fillBelow)
{
    if (!elem || !start.isValid())
        return QModelIndex();
    // The folders from below the start down to `elem`, found by walking up from `elem`.
    const STRUCTURE_ELEMENT* top = elementOf(start);
    QVector<STRUCTURE_ELEMENT*> path;
    STRUCTURE_ELEMENT* up = elem;
    for (; up && up != top; up = up->parent_pSE)
        path.append(up);
    if (!up)
        return QModelIndex();
    const QAbstractItemModel* model = start.model();
    QModelIndex at = start;
    for (int i = path.size() - 1; i >= 0; --i) {
        // Has to run before the rows are counted, as a folder's children may not be in the tree
        // yet. It must not move existing rows, because `at` is a plain index that doesn't follow
        // such changes.
        fillBelow(at);
        QModelIndex found;
        for (int row = 0, rows = model->rowCount(at); row < rows && !found.isValid(); ++row) {
            const QModelIndex child = model->index(row, 0, at);
            if (elementOf(child) == path.at(i))
                found = child;
        }
        if (!found.isValid())
            return QModelIndex();
        at = found;
    }
    return at;
}

// Selects the parent folder in the tree, then the element's row in the table. An element without a
// parent has no folder to open and is ignored.
void SearchDialog::m_goToElement_v(STRUCTURE_ELEMENT* elem, bool fromRoot, QTreeView* treeView,
                                   QAbstractItemView* tableView,
                                   const std::function<void(const QModelIndex&)>& fillBelow)
{
    if (!elem || !elem->parent_pSE)
        return;
    STRUCTURE_ELEMENT* folder = elem->parent_pSE;
    // Has to match where the search began: the tree's first top-level row for a root search,
    // otherwise its current item.
    const QModelIndex start = fromRoot ? treeView->model()->index(0, 0) : treeView->currentIndex();
    const QModelIndex target = elementOf(start) == folder ? start : m_findTreeIndex(folder, start, fillBelow);
    if (!target.isValid())
        return;
    // The table is read right after this, so whatever lists the folder there must already have
    // reacted to the new current index. If no row matches, the folder stays selected in the tree.
    treeView->setCurrentIndex(target);
    treeView->scrollTo(target);
    // A row hidden by the table's filter is not selected.
    const QAbstractItemModel* table = tableView->model();
    for (int row = 0, rows = table->rowCount(); row < rows; ++row) {
        const QModelIndex index = table->index(row, 0);
        if (elementOf(index) == elem) {
            tableView->setCurrentIndex(index);
            tableView->scrollTo(index);
            return;
        }
    }
}
