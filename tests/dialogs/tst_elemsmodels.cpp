// The element table model and its sorting and filtering proxy, over small hand-made trees:
// what each cell shows, clicks on rows whose element changed elsewhere, folders first in
// every order, and the filter's name, size and date rules.

#include "engine/fs/AbstractFileSystemClass.h"
#include "tests/dialogs/TestTree.h"
#include "tests/uicommon/WindowLanguage.h"
#include "ui/DisplayNames.h"
#include "ui/recovery/BuildTreeThread.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QStandardItem>
#include <QStyleOptionViewItem>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace dialogtest;

namespace {

const QDateTime kLateEvening(QDate(2023, 5, 10), QTime(23, 30), Qt::UTC);

// Files and folders of one folder, the way a scan leaves them: a mix of DOS dates,
// FILETIMEs, an impossible date and a missing time.
struct Folder {
    TestTree tree;
    Folder()
    {
        tree.file(tree.root, QStringLiteral("a.txt"), 100, fileTimeOf(kLateEvening));
        tree.file(tree.root, QStringLiteral("B.TxT"), 1024, dosDateOf(2023, 5, 9));
        tree.file(tree.root, QStringLiteral("C.TXT"), 1025, dosDateOf(2023, 5, 11));
        tree.file(tree.root, QStringLiteral("doc"), 5120);
        tree.file(tree.root, QStringLiteral("doc1"), 10240, dosDateOf(2023, 0, 4)); // month 0
        tree.file(tree.root, QStringLiteral("mydoc"), 10241, fileTimeOf(kLateEvening.addSecs(3600)));
        STRUCTURE_ELEMENT* dir = tree.folder(tree.root, QStringLiteral("dir"));
        dir->writeTime_u64 = dosDateOf(2023, 5, 10);
    }
    QVector<STRUCTURE_ELEMENT*> children() const
    {
        QVector<STRUCTURE_ELEMENT*> out;
        for (STRUCTURE_ELEMENT* c = tree.root->firstChild_pSE; c; c = c->next_pSE)
            out << c;
        return out;
    }
};

QStringList shownNames(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

} // namespace

class ElemsModelsTest : public QObject {
    Q_OBJECT
private slots:
    void cellsAreDerivedFromTheElement()
    {
        TestTree tree;
        STRUCTURE_ELEMENT* dir = tree.folder(tree.root, QStringLiteral("photos"));
        dir->creationTime_u64 = dosDateOf(2020, 1, 2);
        dir->writeTime_u64 = dosDateOf(2021, 3, 4);
        STRUCTURE_ELEMENT* gone = tree.file(tree.root, QStringLiteral("gone.jpg"), 2048, dosDateOf(2022, 12, 31));
        gone->isDeleted_u8 = 1;
        gone->checkState_u8 = 2;

        ElemsTableModel model;
        QCOMPARE(model.columnCount(), 4);
        const QStringList headers{model.headerData(0, Qt::Horizontal).toString(),
                                  model.headerData(1, Qt::Horizontal).toString(),
                                  model.headerData(2, Qt::Horizontal).toString(),
                                  model.headerData(3, Qt::Horizontal).toString()};
        QCOMPARE(headers, (QStringList{"Name", "Size", "Created", "Modified"}));
        model.m_appendElements_v({dir, gone});
        QCOMPARE(model.rowCount(), 2);

        const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
            return model.index(row, column).data(role);
        };
        // A folder shows no size but both dates.
        QCOMPARE(cell(0, 0).toString(), QStringLiteral("photos"));
        QVERIFY(!cell(0, 1).isValid());
        QCOMPARE(cell(0, 2).toString(), QStringLiteral("01/02/2020"));
        QCOMPARE(cell(0, 3).toString(), QStringLiteral("03/04/2021"));
        QVERIFY(!cell(0, 0, Qt::FontRole).isValid());
        // A deleted file is struck out; its size is the engine's size text.
        QCOMPARE(cell(1, 1).toString(), AbstractFileSystemClass::m_sizeText_QS(2048));
        QVERIFY(cell(1, 2).toString().isEmpty()); // creation time missing
        QVERIFY(cell(1, 0, Qt::FontRole).value<QFont>().strikeOut());
        QCOMPARE(cell(1, 0, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(!cell(1, 0, Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!cell(0, 0, Qt::DecorationRole).value<QIcon>().isNull());
        // Every cell yields the row's element; only column 0 has a check box; nothing edits.
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(ElemsTableModel::m_elementAt_pSE(model.index(1, column)), gone);
            QVERIFY(!(model.flags(model.index(1, column)) & Qt::ItemIsEditable));
            QCOMPARE(bool(model.flags(model.index(1, column)) & Qt::ItemIsUserCheckable), column == 0);
        }
        QVERIFY(!cell(1, 0, Qt::EditRole).isValid());
        QVERIFY(!cell(1, 0, Qt::ToolTipRole).isValid());

        // The check mark is read from the element at every request.
        gone->checkState_u8 = 0;
        QCOMPARE(cell(1, 0, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    // A row whose element was ticked elsewhere (tree, search) still reacts to a click: the
    // stored value equals what the click sets, which Qt alone would swallow.
    void clickOnRowChangedElsewhereStillToggles()
    {
        TestTree tree;
        STRUCTURE_ELEMENT* file = tree.file(tree.root, QStringLiteral("report.doc"), 10);
        ElemsTableModel model;
        ElemsSortModel proxy;
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        QTreeView view;
        view.setModel(&proxy);
        view.setRootIsDecorated(false);
        view.resize(400, 200);
        model.m_appendElements_v({file});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QList<quint8> previous;
        connect(&model, &QStandardItemModel::itemChanged, this,
                [&](QStandardItem*) { previous << model.m_previousState_u8();});

        const QModelIndex index = proxy.index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.rect = view.visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QPoint box =
            view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view).center();

        file->checkState_u8 = 2; // ticked in the tree; the row's item still holds 0
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box);
        QCOMPARE(previous.size(), 1);
        QCOMPARE(file->checkState_u8, quint8(0));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box);
        QCOMPARE(previous.size(), 2);
        QCOMPARE(file->checkState_u8, quint8(2));
        QCOMPARE(model.item(0)->data(Qt::CheckStateRole).toInt(), 2);
        QCOMPARE(previous, (QList<quint8>{2, 0}));
        // A partly checked folder state gives a full tick on a click.
        file->checkState_u8 = 1;
        QVERIFY(proxy.setData(index, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(file->checkState_u8, quint8(2));
        QCOMPARE(previous.last(), quint8(1));
        QVERIFY(!proxy.setData(index, 7, Qt::CheckStateRole));
        QCOMPARE(previous.size(), 3);
    }

    void sortPutsFoldersFirst_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        const auto up = int(Qt::AscendingOrder), down = int(Qt::DescendingOrder);
        QTest::newRow("name, ascending, case ignored") << 0 << up << QStringList{"A dir", "b dir", "A", "b", "c"};
        QTest::newRow("name, descending") << 0 << down << QStringList{"b dir", "A dir", "c", "b", "A"};
        QTest::newRow("size, ascending") << 1 << up << QStringList{"b dir", "A dir", "c", "A", "b"};
        QTest::newRow("size, descending") << 1 << down << QStringList{"A dir", "b dir", "b", "A", "c"};
        QTest::newRow("created, ascending") << 2 << up << QStringList{"A dir", "b dir", "b", "c", "A"};
        QTest::newRow("modified, descending") << 3 << down << QStringList{"A dir", "b dir", "A", "c", "b"};
    }
    void sortPutsFoldersFirst()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        TestTree tree;
        STRUCTURE_ELEMENT* b = tree.file(tree.root, QStringLiteral("b"), 300, dosDateOf(2001, 1, 1));
        STRUCTURE_ELEMENT* bDir = tree.folder(tree.root, QStringLiteral("b dir"));
        STRUCTURE_ELEMENT* a = tree.file(tree.root, QStringLiteral("A"), 200, dosDateOf(2003, 1, 1));
        STRUCTURE_ELEMENT* c = tree.file(tree.root, QStringLiteral("c"), 100, dosDateOf(2002, 1, 1));
        STRUCTURE_ELEMENT* aDir = tree.folder(tree.root, QStringLiteral("A dir"));
        b->creationTime_u64 = 1;
        c->creationTime_u64 = 2;
        a->creationTime_u64 = 3;
        bDir->creationTime_u64 = 5;
        aDir->creationTime_u64 = 4;
        aDir->writeTime_u64 = 9;
        aDir->size_u64 = 7;
        bDir->size_u64 = 6;
        bDir->writeTime_u64 = 8;

        ElemsTableModel model;
        ElemsSortModel proxy;
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        proxy.sort(column, Qt::SortOrder(order));
        // Rows arriving one by one into a sorted proxy, then more in one batch.
        model.appendRow(ElemsTableModel::m_createRowItem_pSI(b));
        model.appendRow(ElemsTableModel::m_createRowItem_pSI(bDir));
        model.m_appendElements_v({a, c, aDir});
        QCOMPARE(shownNames(proxy), expected);
        // Emptied and filled again (the table's refill), the order is the same.
        model.removeRows(0, model.rowCount());
        model.m_appendElements_v({aDir, c, a, bDir, b});
        QCOMPARE(shownNames(proxy), expected);
    }

    void filterShowsMatchingRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("sizeType");
        QTest::addColumn<int>("size1");
        QTest::addColumn<int>("size2");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QDate>("date1");
        QTest::addColumn<QDate>("date2");
        QTest::addColumn<QStringList>("expected");
        const QDate d9(2023, 5, 9), d10(2023, 5, 10), d11(2023, 5, 11);
        const QStringList all{"a.txt", "B.TxT", "C.TXT", "dir", "doc", "doc1", "mydoc"};
        QTest::newRow("empty name passes nothing") << "" << false << 0 << 0 << 0 << 0 << d10 << d10 << QStringList{};
        QTest::newRow("asterisk passes all") << "*" << false << 0 << 0 << 0 << 0 << d10 << d10 << all;
        QTest::newRow("*.TXT ignoring case") << "*.TXT" << false << 0 << 0 << 0 << 0 << d10 << d10
                                             << QStringList{"a.txt", "B.TxT", "C.TXT"};
        QTest::newRow("*.TXT matching case") << "*.TXT" << true << 0 << 0 << 0 << 0 << d10 << d10
                                             << QStringList{"C.TXT"};
        QTest::newRow("whole name only") << "DOC" << false << 0 << 0 << 0 << 0 << d10 << d10 << QStringList{"doc"};
        // A long run of asterisks (a key held down, a pasted text) is one asterisk; compiled as
        // typed, such a pattern took the toolkit minutes before the first name was tested.
        QTest::newRow("10,000 characters, runs of asterisks") << QString("D" + QString(9998, '*') + "C") << false << 0
                                                              << 0 << 0 << 0 << d10 << d10 << QStringList{"doc"};
        QTest::newRow("question mark and set") << "[ab]?txt" << false << 0 << 0 << 0 << 0 << d10 << d10
                                               << QStringList{"a.txt", "B.TxT"};
        QTest::newRow("smaller than 1 KB, folders pass") << "*" << false << 2 << 1 << 0 << 0 << d10 << d10
                                                        << QStringList{"a.txt", "B.TxT", "dir"};
        QTest::newRow("equal to 5 KB") << "*" << false << 1 << 5 << 0 << 0 << d10 << d10 << QStringList{"dir", "doc"};
        QTest::newRow("larger than 10 KB") << "*" << false << 3 << 10 << 0 << 0 << d10 << d10
                                           << QStringList{"dir", "doc1", "mydoc"};
        QTest::newRow("between 10 and 5 KB, reversed") << "*" << false << 4 << 10 << 5 << 0 << d10 << d10
                                                        << QStringList{"dir", "doc", "doc1"};
        QTest::newRow("unknown size type tests nothing") << "*" << false << 9 << 1 << 0 << 0 << d10 << d10 << all;
        QTest::newRow("on the shown day of 23:30 UTC") << "*" << false << 0 << 0 << 0 << 1 << d10 << d10
                                                       << QStringList{"a.txt", "dir"};
        QTest::newRow("after, the day included") << "*" << false << 0 << 0 << 0 << 2 << d11 << d11
                                                 << QStringList{"C.TXT", "mydoc"};
        QTest::newRow("before: impossible and missing dates pass") << "*" << false << 0 << 0 << 0 << 3 << d9 << d9
                                                                   << QStringList{"B.TxT", "doc", "doc1"};
        QTest::newRow("between, reversed") << "*" << false << 0 << 0 << 0 << 4 << d11 << d10
                                           << QStringList{"a.txt", "C.TXT", "dir", "mydoc"};
        QTest::newRow("name and size and date") << "*.txt" << false << 4 << 1 << 2 << 4 << d9 << d10
                                                << QStringList{"B.TxT"};
    }
    void filterShowsMatchingRows()
    {
        QFETCH(QString, name);
        QFETCH(bool, matchCase);
        QFETCH(int, sizeType);
        QFETCH(int, size1);
        QFETCH(int, size2);
        QFETCH(int, dateType);
        QFETCH(QDate, date1);
        QFETCH(QDate, date2);
        QFETCH(QStringList, expected);
        Folder folder;
        ElemsTableModel model;
        ElemsSortModel proxy;
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        proxy.sort(0);
        proxy.m_setFilterEnabled_v(true);
        proxy.m_setFilter_v(name, matchCase, quint32(sizeType), quint64(size1), quint64(size2), quint32(dateType),
                            date1, date2);
        model.m_appendElements_v(folder.children());
        QStringList shown = shownNames(proxy);
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        // Switched off, every row shows again at the next fill.
        proxy.m_setFilterEnabled_v(false);
        model.removeRows(0, model.rowCount());
        model.m_appendElements_v(folder.children());
        QCOMPARE(proxy.rowCount(), folder.children().size());
    }

    // Long names may hold brackets. One without its partner stands for itself, as in a shell;
    // the toolkit read the pattern as broken and passed no name at all.
    void unpairedBracketsStandForThemselves_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("closing alone") << "Take 2]" << "take 2]" << true;
        QTest::newRow("opening alone") << "photo[1" << "photo[1" << true;
        QTest::newRow("closing after a set") << "[ab]]*" << "a]" << true;
        QTest::newRow("a set still is one") << "[ab].txt" << "b.txt" << true;
        QTest::newRow("a set is not its text") << "[ab].txt" << "[ab].txt" << false;
        QTest::newRow("a closing bracket first in a set") << "[]x]" << "]" << true;
        QTest::newRow("opening alone, other names fail") << "photo[1" << "photo1" << false;
    }
    void unpairedBracketsStandForThemselves()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        TestTree tree;
        STRUCTURE_ELEMENT* file = tree.file(tree.root, name);
        ElemFilter filter;
        filter.m_set_v(pattern, false, SIZE_FILTER_ALL, 0, 0, DATE_FILTER_ALL, QDate(), QDate());
        QCOMPARE(filter.m_accepts_b(file), accepted);
    }

    void betweenBoundsAreStoredInOrder()
    {
        ElemsSortModel proxy;
        proxy.m_setFilter_v("*", false, SIZE_FILTER_BETWEEN, 10, 5, DATE_FILTER_BETWEEN, QDate(2024, 2, 1),
                            QDate(2024, 1, 1));
        QCOMPARE(proxy.m_filter().m_sizeFrom_u64, quint64(5120));
        QCOMPARE(proxy.m_filter().m_sizeTo_u64, quint64(10240));
        QCOMPARE(proxy.m_filter().m_dateFrom, QDate(2024, 1, 1));
        QCOMPARE(proxy.m_filter().m_dateTo, QDate(2024, 2, 1));
        // Other types keep the second bound and date.
        proxy.m_setFilter_v("*", false, SIZE_FILTER_LARGER, 3, 99, DATE_FILTER_ON, QDate(2020, 1, 1), QDate(2030, 1, 1));
        QCOMPARE(proxy.m_filter().m_sizeFrom_u64, quint64(3072));
        QCOMPARE(proxy.m_filter().m_sizeTo_u64, quint64(10240));
        QCOMPARE(proxy.m_filter().m_dateTo, QDate(2024, 2, 1));
    }

    // "On" the date the Modified column shows accepts the element, whatever the time zone
    // (TZ is set west of UTC for this test program) and whatever kind of time it carries.
    // In Portuguese the names the engine made up are shown translated, in the table and in the
    // folder tree alike, while the elements keep them in English for the log and scan files;
    // real folders that happen to be called the same keep their names, and dates go day first.
    void engineNamesAndDatesFollowTheLanguage()
    {
        QTranslator pt;
        QVERIFY(pt.load(QStringLiteral("pt"), QStringLiteral(HALVORINE_TRANSLATIONS_DIR)));
        QCoreApplication::installTranslator(&pt);
        const quint64 none = ~quint64(0);
        TestTree tree;
        STRUCTURE_ELEMENT* realUnknown = tree.folder(tree.root, QStringLiteral("Unknown"));
        STRUCTURE_ELEMENT* realDir = tree.folder(tree.root, QStringLiteral("Dir7"));
        STRUCTURE_ELEMENT* lostDir = tree.folder(tree.root, QStringLiteral("Dir7"));
        lostDir->id_u64 = 7;
        STRUCTURE_ELEMENT* lostFile = tree.file(tree.root, QStringLiteral("File40"), 1, dosDateOf(2026, 12, 17));
        lostFile->id_u64 = 40;
        STRUCTURE_ELEMENT* unknown = tree.folder(tree.root, QStringLiteral("Unknown"));
        unknown->id_u64 = none;
        STRUCTURE_ELEMENT* raw = tree.folder(tree.root, QStringLiteral("RAW Files"));
        raw->id_u64 = none;
        raw->parentId_u64 = 0;
        STRUCTURE_ELEMENT* pictures = tree.folder(raw, QStringLiteral("Pictures"));
        STRUCTURE_ELEMENT* realPictures = tree.folder(tree.root, QStringLiteral("Pictures"));
        const QVector<STRUCTURE_ELEMENT*> shown{realUnknown, realDir, lostDir, lostFile, unknown, raw, pictures, realPictures};
        const QStringList expected{"Unknown", "Dir7", "Pasta7", "Arquivo40", "Desconhecido", "Arquivos RAW", "Imagens",
                                   "Pictures"};

        ElemsTableModel table;
        table.m_appendElements_v(shown);
        QCOMPARE(shownNames(table), expected);
        QCOMPARE(table.index(3, ELEMS_COLUMN_MODIFIED).data().toString(), QStringLiteral("17/12/2026"));
        QStringList inTree;
        for (STRUCTURE_ELEMENT* e : shown) {
            std::unique_ptr<QStandardItem> item(BuildTreeThread::m_makeItem(e));
            inTree << item->text();
        }
        QCOMPARE(inTree, expected);
        QCOMPARE(unknown->name_QS, QStringLiteral("Unknown"));
        QCOMPARE(lostDir->name_QS, QStringLiteral("Dir7"));

        // Drives and partitions: only the engine's stand-ins are translated.
        DRIVE_INFO drive;
        drive.driveType_u8 = DRIVE_TYPE_PHYSICAL;
        drive.driveIndex_u8 = 0;
        drive.name_QS = QStringLiteral("Drive 0");
        drive.serial_QS = QStringLiteral("Unknown");
        QCOMPARE(displaynames::driveName(drive), QStringLiteral("Unidade 0"));
        QCOMPARE(displaynames::serialText(drive), QStringLiteral("Desconhecido"));
        drive.name_QS = QStringLiteral("Drive 3"); // a model that only looks like a stand-in
        QCOMPARE(displaynames::driveName(drive), QStringLiteral("Drive 3"));
        DRIVE_INFO image = drive;
        image.driveType_u8 = DRIVE_TYPE_IMAGE;
        image.name_QS = QStringLiteral("Drive 0");
        QCOMPARE(displaynames::driveName(image), QStringLiteral("Drive 0"));
        DRIVE_INFO part;
        part.driveType_u8 = DRIVE_TYPE_PARTITION;
        part.name_QS = QStringLiteral("Partition 2 FAT32");
        QCOMPARE(displaynames::driveName(part), QStringLiteral("Partição 2 FAT32"));
        part.name_QS = QStringLiteral("Region 4");
        QCOMPARE(displaynames::driveName(part), QStringLiteral("Região 4"));
        part.name_QS = QStringLiteral("(FAT32)");
        QCOMPARE(displaynames::driveName(part), QStringLiteral("(FAT32)"));
        QCoreApplication::removeTranslator(&pt);
        QCOMPARE(shownNames(table).at(4), QStringLiteral("Unknown"));
    }

    // Sizes are written with the decimal mark of the window's language, in the table as in
    // every size the window shows; the engine's own text, which the log and hvscan write,
    // keeps the point.
    void sizesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("English, 1.5 KB") << "en" << quint64(1536) << "1.50 KB";
        QTest::newRow("Portuguese, 1.5 KB") << "pt" << quint64(1536) << "1,50 KB";
        QTest::newRow("Portuguese, 387 MB") << "pt" << quint64(387) * 1024 * 1024 << "387,00 MB";
        QTest::newRow("Portuguese, just below 1 GB") << "pt" << quint64(1073741823) << "1024,00 MB";
        QTest::newRow("Portuguese, all ones") << "pt" << ~quint64(0) << "16777216,00 TB";
        QTest::newRow("Portuguese, bytes") << "pt" << quint64(1023) << "1023 bytes";
    }
    void sizesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(quint64, bytes);
        QFETCH(QString, shown);
        const WindowLanguage window(language);
        QCOMPARE(displaynames::sizeText(bytes), shown);
        TestTree tree;
        ElemsTableModel table;
        table.m_appendElements_v({tree.file(tree.root, QStringLiteral("f"), bytes)});
        QCOMPARE(table.index(0, ELEMS_COLUMN_SIZE).data().toString(), shown);
        QCOMPARE(AbstractFileSystemClass::m_sizeText_QS(bytes), QString(shown).replace(QLatin1Char(','), QLatin1Char('.')));
    }

    void onTheShownDayAcceptsTheElement_data()
    {
        QTest::addColumn<quint64>("time");
        QTest::newRow("23:30 UTC") << fileTimeOf(kLateEvening);
        QTest::newRow("00:30 UTC") << fileTimeOf(kLateEvening.addSecs(3600));
        QTest::newRow("midnight UTC") << fileTimeOf(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC));
        QTest::newRow("DOS date") << dosDateOf(2010, 7, 31);
        QTest::newRow("impossible DOS date") << dosDateOf(2010, 2, 30);
        QTest::newRow("missing") << ~quint64(0);
    }
    void onTheShownDayAcceptsTheElement()
    {
        QFETCH(quint64, time);
        QVERIFY(QDateTime::currentDateTime().offsetFromUtc() < 0);
        TestTree tree;
        STRUCTURE_ELEMENT* file = tree.file(tree.root, QStringLiteral("f"), 1, time);
        ElemsTableModel model;
        model.m_appendElements_v({file});
        const QString shown = model.index(0, ELEMS_COLUMN_MODIFIED).data().toString();
        ElemFilter filter;
        const auto accepts = [&](quint32 type, const QDate& day) {
            filter.m_set_v("*", false, SIZE_FILTER_ALL, 0, 0, type, day, day);
            return filter.m_accepts_b(file);
        };
        if (shown.isEmpty()) {
            // No date shown: no day is "On" it, and it counts as earlier than every day.
            QVERIFY(!accepts(DATE_FILTER_ON, QDate(2010, 3, 2)));
            QVERIFY(!accepts(DATE_FILTER_AFTER, QDate(1980, 1, 1)));
            QVERIFY(accepts(DATE_FILTER_BEFORE, QDate(1980, 1, 1)));
            return;
        }
        const QDate day = QDate::fromString(shown, QStringLiteral("MM/dd/yyyy"));
        QVERIFY(day.isValid());
        QVERIFY(accepts(DATE_FILTER_ON, day));
        QVERIFY(!accepts(DATE_FILTER_ON, day.addDays(1)));
        QVERIFY(!accepts(DATE_FILTER_ON, day.addDays(-1)));
        QVERIFY(accepts(DATE_FILTER_BEFORE, day) && accepts(DATE_FILTER_AFTER, day));
        QVERIFY(!accepts(DATE_FILTER_AFTER, day.addDays(1)));
    }
};

int main(int argc, char** argv)
{
    // A fixed collation and a zone west of UTC, so that a day computed in local time would
    // differ from the shown one.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "America/Los_Angeles");
    QApplication app(argc, argv);
    ElemsModelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elemsmodels.moc"
