// Contact sheets of the compiled-in resources, for a person to look at: every icon at 1x and
// 4x on the backgrounds it sits on, both style sheets on a sample of the window's widgets, and
// the three local web pages in a web view. A development tool, not shipped and not a test:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" build/tests/resources/halvorine_contactsheet OUTDIR

#include "resources/AppResources.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFormLayout>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebView>

#include <cstdio>

namespace {

// Returns the whole resource as text, or a null string if it cannot be opened. Callers hand the
// result straight to setStyleSheet(), so a mistyped path gives an unstyled picture and no message.
// Latin-1 decoding maps each byte to one character, which suits plain ASCII sheets; a multi-byte
// UTF-8 character would come out as several.
QString readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// The two y values are in the painter's own coordinates, not relative to the rectangle being
// filled. A caller filling a row therefore passes that row's top and bottom; passing 0 and the
// height would put the colours in the wrong place for rows further down.
QLinearGradient vertical(int top, int bottom, const QColor& from, const QColor& to)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A vertical gradient from top to bottom; equal colours, as in the white entry, give a flat fill.
struct Backdrop {
    const char* name;
    QColor top;
    QColor bottom;
};

// Where the icons sit: the title bar, a step tab, and plain white (trees, dialogs).
const Backdrop kBackdrops[] = {
    {"title bar", QColor(0xe5, 0xe5, 0xe5), QColor(0xb6, 0xb6, 0xb6)},
    {"step tab", QColor(0xe4, 0xe4, 0xe4), QColor(0xc2, 0xc2, 0xc2)},
    {"white", Qt::white, Qt::white},
};

// Prints one line per picture, so the console shows which files were written, and returns the
// result for the exit code. Callers write "save(...) && ok" with the call on the left, so that an
// earlier failure does not skip the remaining pictures.
bool save(const QImage& image, const QString& path)
{
    const bool ok = image.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// One row per icon: its name and size, then for each backdrop the icon at 1x and at 4x.
bool writeIconSheets(const QString& outDir)
{
    // Sorting by name keeps the rows in a stable order from run to run. If the directory lists no
    // files, the loops below do nothing and the function returns true without writing a sheet.
    QStringList names = QDir(QStringLiteral(":/Resources")).entryList(QDir::Files, QDir::Name);
    QList<QImage> icons;
    QStringList labels;
    for (const QString& name : names) {
        // A file that does not decode as an image gives a null image of 0x0, which passes the size
        // test and shows up as a row labelled 0x0.
        const QImage image(QStringLiteral(":/Resources/") + name);
        if (image.width() > 80 || image.height() > 80)
            continue; // the large pictures have a sheet of their own
        icons << image;
        labels << QStringLiteral("%1  %2x%3").arg(name).arg(image.width()).arg(image.height());
    }
    const int labelWidth = 250;
    const int pad = 8;
    int page = 0;
    bool ok = true;
    // Each pass draws one sheet with the icons from first up to, but not including, last. The
    // header advances only the page number; first moves on at the end of the body. Icons 16 pixels
    // high take 4 * 16 + 2 * 8 = 80 pixels a row, so twelve of them fit (960) and the thirteenth
    // would reach 1040 and starts the next sheet.
    for (int first = 0; first < icons.size(); ++page) {
        int height = 0;
        int last = first;
        while (last < icons.size() && height + 4 * icons[last].height() + 2 * pad < 1000) {
            height += qMax(4 * icons[last].height(), 20) + 2 * pad;
            ++last;
        }
        // Guarantees that each sheet takes at least one icon, without which the outer loop would
        // not end. With the 80-pixel limit above, the tallest row is 4 * 80 + 16 = 336, so this
        // matters only if the limits are changed.
        if (last == first)
            ++last;
        // The sheet is as wide as its widest row. A panel holds the icon once at 1x and once at
        // 4x, hence five widths, with padding before, between and after them. A 16-pixel icon
        // needs 5 * 16 + 3 * 8 = 104 per panel and 250 + 3 * 104 = 562 in all. The factor 3 is the
        // number of entries in kBackdrops and has to change with it.
        int width = 0;
        for (int i = first; i < last; ++i)
            width = qMax(width, labelWidth + 3 * (5 * icons[i].width() + 3 * pad));
        QImage sheet(width, height, QImage::Format_ARGB32);
        // Rows narrower than the widest one leave this grey visible on their right.
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&sheet);
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
        int y = 0;
        for (int i = first; i < last; ++i) {
            const QImage& icon = icons[i];
            // Must stay the same formula as in the paging loop above, because the sheet's height
            // is the sum of these rows. If they differ, the last rows are cut off or a grey strip
            // is left at the bottom.
            const int rowHeight = qMax(4 * icon.height(), 20) + 2 * pad;
            painter.fillRect(0, y, labelWidth, rowHeight, QColor(0xf8, 0xf8, 0xf8));
            painter.setPen(Qt::black);
            painter.drawText(QRect(6, y, labelWidth - 6, rowHeight), Qt::AlignVCenter, labels[i]);
            int x = labelWidth;
            for (const Backdrop& backdrop : kBackdrops) {
                const int panel = 5 * icon.width() + 3 * pad;
                painter.fillRect(x, y, panel, rowHeight, vertical(y, y + rowHeight, backdrop.top, backdrop.bottom));
                // The 1x copy is centred in the row, while the 4x copy starts one padding below
                // its top. For a 16-pixel icon they start at x + 8 and x + 32, and the large one
                // ends at x + 96, leaving 8 pixels of the 104-pixel panel. No smooth transform is
                // set on the painter, so the enlarged icon shows its pixels as square blocks.
                painter.drawImage(x + pad, y + (rowHeight - icon.height()) / 2, icon);
                painter.drawImage(QRect(x + 2 * pad + icon.width(), y + pad, 4 * icon.width(), 4 * icon.height()),
                                  icon);
                x += panel;
                // x already points at the next panel, so the dividing line covers the last pixel
                // column of the panel just drawn and takes no width of its own.
                painter.fillRect(x - 1, y, 1, rowHeight, QColor(0x80, 0x80, 0x80));
            }
            y += rowHeight;
            painter.fillRect(0, y - 1, width, 1, QColor(0x80, 0x80, 0x80));
        }
        // Ends painting before the image is read for saving.
        painter.end();
        ok = save(sheet, QStringLiteral("%1/icons-%2.png").arg(outDir).arg(page + 1)) && ok;
        first = last;
    }
    return ok;
}

// Sets the object name, which is what #name selectors in the style sheets match, and returns the
// pointer with its own type, so that a widget can be created, named and assigned in one
// expression.
template <class Widget>
Widget* named(const char* name, Widget* widget)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Replaces the spacing and margins the style would choose. Passing QMargins() means zero on all
// four sides.
template <class Layout>
Layout* spaced(Layout* layout, int spacing, const QMargins& margins)
{
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// The widget takes ownership of the layout. Returning the widget lets a page be built inside an
// addTab() call.
QWidget* withLayout(QWidget* widget, QLayout* layout)
{
    widget->setLayout(layout);
    return widget;
}

// The button has no parent yet; it gets one, and with it an owner, when the caller adds it to an
// installed layout. iconSize is used only when an icon path is given.
QPushButton* button(const QString& name, const QString& text, const QString& icon = QString(), int iconSize = 0)
{
    auto* result = new QPushButton(text);
    result->setObjectName(name);
    if (!icon.isEmpty()) {
        result->setIcon(QIcon(icon));
        result->setIconSize(QSize(iconSize, iconSize));
    }
    return result;
}

QLabel* picture(const QString& resource)
{
    auto* label = new QLabel;
    label->setPixmap(QPixmap(resource));
    return label;
}

// The main window's frame as its form lays it out: title bar, drive tree, main tabs, facts.
QWidget* mainWindowSample(QWidget* firstTab)
{
    // The returned window has no parent, so the caller owns it. It also takes over firstTab, which
    // becomes a page of the tab widget and is deleted along with the window.
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("AppWindow"));
    // A style sheet applies to descendants as well, including those added later, so the widgets
    // built below pick it up once they are placed in the window.
    window->setStyleSheet(readResource(QStringLiteral(":/qss/appwindow.qss")));
    auto* central = named("centralWidget", new QWidget(window));
    // The selector names the widget because child widgets inherit this sheet too; a bare
    // declaration would give the children the same background and border.
    central->setStyleSheet(QStringLiteral(
        "QWidget#centralWidget {\n\tbackground-color: #e3e3e3;\n\tborder: 1px solid #7f7f7f;\n\tborder-bottom: none;\n}"));
    auto* grid = spaced(new QGridLayout(central), 6, QMargins(1, 1, 1, 1));

    auto* top = named("topGroupBox", new QGroupBox);
    auto* topLayout = spaced(new QVBoxLayout(top), 0, QMargins(0, 0, 3, 0));
    auto* row1 = new QHBoxLayout;
    row1->addSpacing(170);
    auto* title = new QLabel(QStringLiteral("Halvorine™"));
    title->setObjectName(QStringLiteral("labelTitle"));
    title->setFixedWidth(320);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("margin-top: 2px;"));
    // This bold copy of the label's font is used again for the tool buttons, the main tabs and the
    // captions in the facts box.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row1->addWidget(title);
    row1->addStretch();
    // These buttons get neither text nor icon here, so whatever distinguishes them has to come
    // from sheet rules that match their object names.
    for (const char* name : {"minimizePushButton", "maximizePushButton", "aboutPushButton", "exitPushButton"})
        row1->addWidget(button(QString::fromLatin1(name), QString()));
    topLayout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(3);
    auto* logo = picture(QStringLiteral(":/Resources/logo.png"));
    logo->setObjectName(QStringLiteral("label_2"));
    logo->setFixedWidth(204);
    row2->addWidget(logo);
    const struct {
        const char* name;
        const char* text;
        const char* icon;
        int width;
    } tools[] = {{"refreshToolButton", "Refresh", "refresh_drives", 65},
                 {"openImageToolButton", "Open Image", "add_image", 75},
                 {"newRegionToolButton", "New Region", "new_region", 75},
                 {"saveStructToolButton", "Save Scan", "save_structure", 70},
                 {"loadStructToolButton", "Load Scan", "load_structure", 80}};
    for (const auto& tool : tools) {
        auto* toolButton = new QToolButton;
        toolButton->setObjectName(QString::fromLatin1(tool.name));
        toolButton->setText(QString::fromLatin1(tool.text));
        toolButton->setIcon(QIcon(QStringLiteral(":/Resources/%1.png").arg(QString::fromLatin1(tool.icon))));
        toolButton->setIconSize(QSize(40, 40));
        toolButton->setFixedWidth(tool.width);
        toolButton->setMinimumHeight(55);
        toolButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolButton->setFont(bold);
        toolButton->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; color: #014790; background: transparent; }"
            "QToolButton:hover, QToolButton:pressed { border: 1px solid #7f7f7f; border-radius: 5px; }"));
        row2->addWidget(toolButton);
    }
    auto* portals = new QLabel(QStringLiteral(
        "<b>Share</b> <a href=\"m\"><img src=\":/Resources/share_mastodon.png\"></a> "
        "<a href=\"r\"><img src=\":/Resources/share_reddit.png\"></a> "
        "<a href=\"l\"><img src=\":/Resources/share_linkedin.png\"></a> "
        "<a href=\"e\"><img src=\":/Resources/share_email.png\"></a>"));
    portals->setObjectName(QStringLiteral("PortalsLabel"));
    portals->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    portals->setWordWrap(true);
    row2->addWidget(portals);
    topLayout->addLayout(row2);
    grid->addWidget(top, 0, 0);

    auto* splitter = named("RecoverySplitter", new QSplitter(Qt::Horizontal));
    auto* drives = named("DrivesGroupBox", new QGroupBox);
    drives->setFixedWidth(215);
    auto* drivesLayout = spaced(new QVBoxLayout(drives), 3, QMargins());
    auto* tree = named("DriveTreeView", new QTreeView);
    // setModel() does not take ownership, so the view is made the model's parent and deletes it.
    // The other item models in this tool are parented the same way.
    auto* model = new QStandardItemModel(tree);
    const QIcon driveIcon(QStringLiteral(":/Resources/refresh_drives.png"));
    const QIcon partIcon(QStringLiteral(":/Resources/new_region.png"));
    for (const char* driveName : {"WDC WD5000AAKX", "disk.img", "fat.img"}) {
        auto* drive = new QStandardItem(driveIcon, QString::fromLatin1(driveName));
        for (const char* part : {"C: (NTFS)", "D: (FAT32)", "(Linux native)"})
            drive->appendRow(new QStandardItem(partIcon, QString::fromLatin1(part)));
        model->appendRow(drive);
    }
    tree->setModel(model);
    tree->header()->hide();
    // This has to follow setModel(), which resets expansion and selection. It opens the first
    // drive and makes its second child, "D: (FAT32)", current, so that the picture shows open and
    // closed branches and a selected row.
    tree->expand(model->index(0, 0));
    tree->setCurrentIndex(model->index(1, 0, model->index(0, 0)));
    drivesLayout->addWidget(tree);
    auto* social = named("SocialGroupBox", new QGroupBox);
    auto* socialLayout = spaced(new QGridLayout(social), 0, QMargins());
    auto* socialView = named("SocialWebView", new QWebView);
    socialView->setMinimumSize(180, 66);
    socialView->setMaximumHeight(66);
    // Loading is asynchronous and nothing here waits for it; the page appears in the picture
    // because grabWidget() runs the event loop before grabbing.
    socialView->load(QUrl(QStringLiteral("qrc:/web/social.html")));
    socialLayout->addWidget(socialView);
    drivesLayout->addWidget(social);
    splitter->addWidget(drives);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabWidget"));
    tabs->setFont(bold);
    tabs->addTab(firstTab, QIcon(QStringLiteral(":/Resources/recovery_tab_ico.png")), QStringLiteral("Data Recovery"));
    tabs->addTab(new QWidget, QIcon(QStringLiteral(":/Resources/diskimage_tab_ico.png")), QStringLiteral("Disk Image"));
    tabs->addTab(new QWidget, QIcon(QStringLiteral(":/Resources/driveclone_tab_ico.png")), QStringLiteral("Drive Clone"));
    tabs->addTab(new QWidget, QIcon(QStringLiteral(":/Resources/help_tab_ico.png")), QStringLiteral("Help"));
    splitter->addWidget(tabs);
    grid->addWidget(splitter, 1, 0);

    auto* facts = new QGroupBox;
    facts->setObjectName(QStringLiteral("BottomGroupBox"));
    facts->setFixedHeight(100);
    auto* factsGrid = new QGridLayout(facts);
    factsGrid->addWidget(picture(QStringLiteral(":/Resources/disk_info.png")), 0, 0, 4, 1);
    const char* captions[] = {"Model:", "Serial number:", "Size:", "Drive number:"};
    const char* values[] = {"WDC WD5000AAKX", "WD-WCAYU1234567", "976773168 (465.76 GB)", "0x80"};
    for (int row = 0; row < 4; ++row) {
        auto* caption = new QLabel(QString::fromLatin1(captions[row]));
        caption->setFont(bold);
        factsGrid->addWidget(caption, row, 2);
        factsGrid->addWidget(new QLabel(QString::fromLatin1(values[row])), row, 3);
    }
    // Column 0 holds the picture across all four rows, column 1 is only a gap of 25 pixels, and
    // columns 2 and 3 hold captions and values. The empty column 4 takes the spare width, which
    // keeps the others together at the left.
    factsGrid->setColumnMinimumWidth(1, 25);
    factsGrid->setColumnStretch(4, 1);
    grid->addWidget(facts, 2, 0);

    auto* windowLayout = spaced(new QVBoxLayout(window), 0, QMargins());
    windowLayout->addWidget(central);
    auto* status = new QStatusBar;
    status->setObjectName(QStringLiteral("StatusBar"));
    windowLayout->addWidget(status);
    // main() also cuts an 860-pixel-wide strip from this window for the enlarged picture. If the
    // width changes here, that rectangle has to change too.
    window->resize(860, 720);
    return window;
}

// A step tab in the form's shape: tab bar name, pane name and the base style sheet; its last
// tab is stretched to the right edge once shown, as the program does.
class SampleSteps : public RecoveryTabWidget {
public:
    // Lists the live instances without owning them: the constructor adds each one and the
    // destructor removes it, so the list holds no dangling pointers. grabWidget() goes through it
    // to find the step tabs in the window it is about to picture.
    static QList<SampleSteps*> all;
    SampleSteps() { all.append(this); }
    ~SampleSteps() override { all.removeOne(this); }
    void stretchLastTab()
    {
        // The two-argument arg() puts the tab bar's name in for %1 and the literal text "%1" in
        // for %2. For a bar named RecoveryTabs the rule becomes "QTabBar#RecoveryTabs::tab:last
        // {width: %1px;}", with one marker left where the width goes. The bar must have its object
        // name by then, or the selector matches nothing.
        m_applyLastTabWidth_u32(readResource(QStringLiteral(":/qss/recoverywidget.qss")),
                                QStringLiteral("QTabBar#%1::tab:last {width: %2px;}")
                                    .arg(tabBar()->objectName(), QStringLiteral("%1")));
    }
};
QList<SampleSteps*> SampleSteps::all;

// titles and icons run in parallel, so icons needs at least as many entries as titles; each entry
// is a file name without directory or extension. The pages are created empty and without a layout,
// and callers fill the ones they want through widget(i).
RecoveryTabWidget* stepTabs(const QString& name, const QString& barName, const QStringList& titles,
                            const QStringList& icons)
{
    auto* tabs = new SampleSteps;
    tabs->setObjectName(name);
    tabs->tabBar()->setObjectName(barName);
    tabs->setIconSize(QSize(20, 20));
    tabs->setStyleSheet(readResource(QStringLiteral(":/qss/recoverywidget.qss")));
    for (int i = 0; i < titles.size(); ++i)
        tabs->addTab(new QWidget, QIcon(QStringLiteral(":/Resources/%1.png").arg(icons[i])), titles[i]);
    return tabs;
}

// Callers address these pages by position: main() fills page 0, and pagesSample() fills page 3 and
// disables tab 4. Reordering the titles means adjusting those indexes, and the icon list must be
// reordered in step.
RecoveryTabWidget* recoverySteps()
{
    return stepTabs(QStringLiteral("RecoveryWidget"), QStringLiteral("RecoveryTabs"),
                    {QStringLiteral("Options"), QStringLiteral("Scan"), QStringLiteral("Found partitions"),
                     QStringLiteral("Recovery tree"), QStringLiteral("Save files")},
                    {QStringLiteral("options_step_ico"), QStringLiteral("scan_step_ico"),
                     QStringLiteral("partitions_step_ico"), QStringLiteral("results_step_ico"),
                     QStringLiteral("save_step_ico")});
}

// The page must not have a layout yet, since Qt refuses to install a second one on the same
// widget.
void fillOptionsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    auto* wizard = new QGroupBox;
    wizard->setObjectName(QStringLiteral("wizardGroupBox"));
    auto* wizardLayout = new QVBoxLayout(wizard);
    wizardLayout->addWidget(new QLabel(QStringLiteral("To optimize the data recovery process, please choose the options below:")));
    const char* texts[] = {"Default settings", "Deleted files recovery", "Enhanced scan"};
    const char* icons[] = {"adv_scan", "del_files_scan", "part_scan"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(texts[i]));
        radio->setIcon(QIcon(QStringLiteral(":/Resources/%1.png").arg(QString::fromLatin1(icons[i]))));
        radio->setIconSize(QSize(35, 35));
        // Radio buttons exclude each other only among siblings with the same parent. These three
        // share the wizard box, while Simple and Advanced below sit in the other box, so one
        // button in each group can be checked at the same time.
        radio->setChecked(i == 0);
        wizardLayout->addWidget(radio);
    }
    layout->addWidget(wizard);
    auto* advanced = new QGroupBox;
    advanced->setObjectName(QStringLiteral("advancedGroupBox"));
    auto* advancedLayout = new QGridLayout(advanced);
    auto* showHide = button(QStringLiteral("showHidePushButton"), QString());
    showHide->setStyleSheet(QStringLiteral("background-image: url(:/Resources/hide_arrow.png)"));
    advancedLayout->addWidget(showHide, 0, 0, Qt::AlignTop);
    auto* advancedLabel = new QLabel(QStringLiteral("Advanced options"));
    advancedLabel->setObjectName(QStringLiteral("AdvOptionsLabel"));
    advancedLabel->setStyleSheet(QStringLiteral("color: #313131;"));
    QFont big = advancedLabel->font();
    big.setPointSize(14);
    advancedLabel->setFont(big);
    advancedLayout->addWidget(advancedLabel, 0, 1, 1, 4);
    // The counter serves as both the grid column and the choice of state: Deleted (1) and ReadOnly
    // (2) are checked, Hidden (3) is tri-state and partially checked, and RAW (4) is unchecked. It
    // is increased only in the addWidget() call, after the state has been chosen.
    int column = 1;
    for (const char* box : {"Deleted", "ReadOnly", "Hidden", "RAW"}) {
        auto* check = new QCheckBox(QString::fromLatin1(box));
        check->setTristate(column == 3);
        check->setCheckState(column == 3 ? Qt::PartiallyChecked : (column == 4 ? Qt::Unchecked : Qt::Checked));
        advancedLayout->addWidget(check, 1, column++);
    }
    auto* simple = new QRadioButton(QStringLiteral("Simple"));
    simple->setChecked(true);
    advancedLayout->addWidget(simple, 2, 1);
    advancedLayout->addWidget(new QRadioButton(QStringLiteral("Advanced")), 2, 2);
    auto* log = new QCheckBox(QStringLiteral("Create log file"));
    log->setObjectName(QStringLiteral("LogCheckBox"));
    log->setChecked(true);
    advancedLayout->addWidget(log, 3, 0, 1, 3);
    layout->addWidget(advanced);
    layout->addStretch();
    auto* scan = button(QStringLiteral("scanPushButton"), QStringLiteral("Scan"), QStringLiteral(":/Resources/next.png"), 28);
    QFont twelve = scan->font();
    twelve.setPointSize(12);
    scan->setFont(twelve);
    layout->addWidget(scan, 0, Qt::AlignRight);
}

// The recovery tree page and the pieces of later steps: element tree with tri-state marks,
// header, scroll bars, buttons, progress, spin and date edits, combo box, dialogs.
QWidget* pagesSample()
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("AppWindow"));
    window->setStyleSheet(readResource(QStringLiteral(":/qss/appwindow.qss")));
    auto* grid = new QGridLayout(window);

    auto* recovery = recoverySteps();
    // Only the current page of a tab widget is visible, so page 3 is the only one given content.
    // Tab 4 is disabled to show that look in the tab bar.
    recovery->setCurrentIndex(3);
    recovery->setTabEnabled(4, false);
    QWidget* treePage = recovery->widget(3);
    auto* treeLayout = new QHBoxLayout(treePage);
    auto* elements = new QTreeView;
    elements->setObjectName(QStringLiteral("elemsTreeView"));
    auto* model = new QStandardItemModel(0, 1, elements);
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    auto* root = new QStandardItem(folder, QStringLiteral("C: (NTFS)"));
    root->setCheckable(true);
    // Set by hand, because a standard item does not work out its state from its children here.
    // With every third child checked, the tree shows all three check marks.
    root->setCheckState(Qt::PartiallyChecked);
    for (int i = 0; i < 30; ++i) {
        auto* child = new QStandardItem(folder, QStringLiteral("Folder %1 with a long name").arg(i));
        child->setCheckable(true);
        child->setCheckState(i % 3 == 0 ? Qt::Checked : Qt::Unchecked);
        root->appendRow(child);
    }
    model->appendRow(root);
    elements->setModel(model);
    elements->header()->hide();
    elements->expand(model->index(0, 0));
    elements->setCurrentIndex(model->index(2, 0, model->index(0, 0)));
    elements->setFixedWidth(170);
    treeLayout->addWidget(elements);
    auto* right = new QGroupBox;
    right->setObjectName(QStringLiteral("RightViewGroupBox"));
    auto* rightLayout = new QVBoxLayout(right);
    auto* buttons = new QHBoxLayout;
    for (const char* name : {"Preview", "Filter", "Search"}) {
        // The icon file is the button's name in lower case, such as preview.png, except for
        // Search, whose picture is find.png.
        const QString icon = QString::fromLatin1(name) == QLatin1String("Search") ? QStringLiteral("find")
                                                                                   : QString::fromLatin1(name).toLower();
        auto* push = button(QString::fromLatin1(name) + QStringLiteral("PushButton"), QString::fromLatin1(name),
                            QStringLiteral(":/Resources/%1.png").arg(icon), 18);
        push->setFixedHeight(24);
        buttons->addWidget(push);
    }
    buttons->addStretch();
    rightLayout->addLayout(buttons);
    auto* table = new QTreeView;
    table->setObjectName(QStringLiteral("elemsTableView"));
    auto* tableModel = new QStandardItemModel(0, 4, table);
    tableModel->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                           QStringLiteral("Created"), QStringLiteral("Modified")});
    for (int i = 0; i < 12; ++i) {
        auto* name = new QStandardItem(QStringLiteral("photo_%1.jpg").arg(i));
        name->setCheckable(true);
        name->setCheckState(i % 2 ? Qt::Checked : Qt::Unchecked);
        tableModel->appendRow({name, new QStandardItem(QStringLiteral("1.2 MB")),
                               new QStandardItem(QStringLiteral("2012-03-04 10:11")),
                               new QStandardItem(QStringLiteral("2013-05-06 12:13"))});
    }
    table->setModel(tableModel);
    table->setRootIsDecorated(false);
    table->setCurrentIndex(tableModel->index(1, 0));
    // The selection model belongs to the current model, so this has to come after setModel(). The
    // Rows flag extends the selection over all four columns of photo_1.jpg, which is also one of
    // the checked rows.
    table->selectionModel()->select(tableModel->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    rightLayout->addWidget(table);
    treeLayout->addWidget(right);
    grid->addWidget(recovery, 0, 0, 1, 2);

    auto* image = stepTabs(QStringLiteral("ImageWidgetClass"), QStringLiteral("ImageTabs"),
                           {QStringLiteral("Destination"), QStringLiteral("Progress"), QStringLiteral("Summary")},
                           {QStringLiteral("destination"), QStringLiteral("progress"), QStringLiteral("summary")});
    image->setCurrentIndex(1);
    auto* progressLayout = new QVBoxLayout(image->widget(1));
    auto* advert = new QLabel(QStringLiteral(
        "<p align=\"center\"><span style=\"font-size:16pt; font-weight:bold;\">Your image is being created."
        "</span></p><p align=\"center\">Meanwhile you can watch a short presentation.</p>"));
    advert->setObjectName(QStringLiteral("ImageLabel"));
    advert->setMinimumSize(550, 220);
    advert->setAlignment(Qt::AlignCenter);
    progressLayout->addWidget(advert);
    auto* flash = button(QStringLiteral("ImageFlashPushButton"), QStringLiteral("Show Presentation"));
    flash->setMinimumSize(200, 50);
    progressLayout->addWidget(flash, 0, Qt::AlignCenter);
    auto* bar = new QProgressBar;
    bar->setValue(42);
    progressLayout->addWidget(bar);
    auto* cancel = button(QStringLiteral("cancelPushButton"), QStringLiteral("Cancel"), QStringLiteral(":/Resources/cancel.png"), 28);
    progressLayout->addWidget(cancel, 0, Qt::AlignRight);
    grid->addWidget(image, 1, 0);

    auto* clone = stepTabs(QStringLiteral("CloneWidget"), QStringLiteral("CloneTabs"),
                           {QStringLiteral("Destination"), QStringLiteral("Progress"), QStringLiteral("Summary")},
                           {QStringLiteral("destination"), QStringLiteral("progress"), QStringLiteral("summary")});
    clone->setCurrentIndex(2);
    auto* summary = new QHBoxLayout(clone->widget(2));
    for (const char* name : {"CloneSummarySrcGroupBox", "CloneSummaryDstGroupBox"}) {
        auto* box = new QGroupBox;
        box->setObjectName(QString::fromLatin1(name));
        auto* boxLayout = new QFormLayout(box);
        boxLayout->addRow(QStringLiteral("Model:"), new QLabel(QStringLiteral("disk.img")));
        boxLayout->addRow(QStringLiteral("Size:"), new QLabel(QStringLiteral("2048 (1.00 MB)")));
        boxLayout->addRow(QStringLiteral("Bad sectors:"), new QLabel(QStringLiteral("0")));
        summary->addWidget(box);
        // The count is 1 only after the first box has been added, so the arrow lands between
        // source and destination. After the second box the count is 3 and no further arrow
        // follows.
        if (summary->count() == 1)
            summary->addWidget(picture(QStringLiteral(":/Resources/next.png")));
    }
    grid->addWidget(clone, 1, 1);

    auto* filter = new QDialog;
    filter->setObjectName(QStringLiteral("FilterDialog"));
    auto* filterLayout = new QVBoxLayout(filter);
    auto* sizeBox = new QGroupBox(QStringLiteral("File size"));
    auto* sizeLayout = new QHBoxLayout(sizeBox);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Bigger than"), QStringLiteral("Smaller than")});
    sizeLayout->addWidget(combo);
    auto* spin = new QSpinBox;
    spin->setValue(12);
    sizeLayout->addWidget(spin);
    filterLayout->addWidget(sizeBox);
    auto* dateBox = new QGroupBox(QStringLiteral("Modification date"));
    auto* dateLayout = new QHBoxLayout(dateBox);
    dateLayout->addWidget(new QDateEdit(QDate(2013, 5, 6)));
    filterLayout->addWidget(dateBox);
    filterLayout->addWidget(button(QStringLiteral("okButton"), QStringLiteral("OK")), 0, Qt::AlignRight);
    auto* dialogs = new QWidget;
    // The dialog and the loose controls beside it inherit this sheet from their container. The
    // window's own sheet still reaches them, but where the two conflict the nearer one wins.
    dialogs->setStyleSheet(readResource(QStringLiteral(":/qss/recoverywidget.qss")));
    auto* dialogsLayout = new QHBoxLayout(dialogs);
    // Qt::Widget takes away the dialog's window type, so it is laid out and painted inside this
    // container. As a separate window it would be missing from the grab.
    filter->setParent(dialogs, Qt::Widget);
    dialogsLayout->addWidget(filter);
    auto* scrollers = new QVBoxLayout;
    auto* horizontal = new QScrollBar(Qt::Horizontal);
    horizontal->setRange(0, 100);
    horizontal->setValue(30);
    scrollers->addWidget(horizontal);
    auto* save = button(QStringLiteral("savePushButton"), QStringLiteral("Save"), QStringLiteral(":/Resources/next.png"), 28);
    scrollers->addWidget(save);
    auto* plain = button(QStringLiteral("plainButton"), QStringLiteral("Close"));
    scrollers->addWidget(plain);
    dialogsLayout->addLayout(scrollers);
    auto* vertical = new QScrollBar(Qt::Vertical);
    vertical->setRange(0, 100);
    dialogsLayout->addWidget(vertical);
    grid->addWidget(dialogs, 2, 0, 1, 2);

    // Boxes that open over the window, shown in place: a question and the tree progress.
    auto* boxes = new QWidget;
    auto* boxesLayout = new QHBoxLayout(boxes);
    auto* question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Halvorine"),
                                     QStringLiteral("Moving to this page will erase current scan info, proceed?"),
                                     QMessageBox::Ok | QMessageBox::Cancel);
    // As plain widgets, the message box and the progress dialog below become part of the window's
    // layout and therefore of its picture.
    question->setWindowFlags(Qt::Widget);
    boxesLayout->addWidget(question);
    auto* building = new QProgressDialog(QStringLiteral("Building elements tree progress:"), QString(), 0, 100);
    building->setWindowFlags(Qt::Widget);
    building->setCancelButton(nullptr);
    // The value has to stay below the maximum of 100: on reaching it, a progress dialog by default
    // resets and hides itself.
    building->setValue(60);
    // The wrapper gives the step sheet to the progress dialog alone; the question beside it is
    // styled by the window's sheet only.
    auto* stepsSheet = new QWidget;
    stepsSheet->setStyleSheet(readResource(QStringLiteral(":/qss/recoverywidget.qss")));
    (new QVBoxLayout(stepsSheet))->addWidget(building);
    boxesLayout->addWidget(stepsSheet);
    grid->addWidget(boxes, 3, 0, 1, 2);
    window->resize(1240, 1150);
    return window;
}

QWidget* picturesSample()
{
    auto* window = new QWidget;
    window->setStyleSheet(readResource(QStringLiteral(":/qss/recoverywidget.qss")));
    auto* layout = new QVBoxLayout(window);
    auto* title = new QGroupBox;
    title->setObjectName(QStringLiteral("topGroupBox"));
    // The title box carries the main window's sheet, while the rest of this window uses the step
    // sheet. On this box and its children the nearer sheet takes precedence.
    title->setStyleSheet(readResource(QStringLiteral(":/qss/appwindow.qss")));
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->addWidget(picture(QStringLiteral(":/Resources/logo.png")));
    titleLayout->addStretch();
    layout->addWidget(title);
    auto* save = new QLabel(QStringLiteral(
        "<p align=\"center\"><span style=\"font-size:14pt; font-weight:bold;\">Files are being saved.</span></p>"
        "<p align=\"center\">While you wait, you can watch a short presentation of the program.</p>"));
    save->setObjectName(QStringLiteral("SaveImageLabel"));
    save->setMinimumSize(550, 220);
    save->setAlignment(Qt::AlignCenter);
    // A plain RecoveryTabWidget is not entered in SampleSteps::all, so grabWidget() leaves its
    // last tab at its natural width.
    auto* pane = new RecoveryTabWidget;
    pane->setObjectName(QStringLiteral("RecoveryWidget"));
    pane->tabBar()->setObjectName(QStringLiteral("RecoveryTabs"));
    pane->setIconSize(QSize(20, 20));
    // The page is given its layout here because the next statement adds the label through
    // widget(0)->layout(), which would be null for a bare QWidget.
    pane->addTab(withLayout(new QWidget, new QVBoxLayout), QIcon(QStringLiteral(":/Resources/save_step_ico.png")),
                 QStringLiteral("Save files"));
    pane->widget(0)->layout()->addWidget(save);
    layout->addWidget(pane);

    // The Help tab: contents and index beside the page browser.
    auto* help = new QWidget;
    auto* helpLayout = new QHBoxLayout(help);
    auto* links = named("HelpLinksTabWidget", new QTabWidget);
    links->setMaximumWidth(200);
    auto* contents = new QTreeView;
    auto* contentsModel = new QStandardItemModel(contents);
    for (const char* entry : {"Getting started", "Recovering files", "Disk Image", "Drive Clone"})
        contentsModel->appendRow(new QStandardItem(QString::fromLatin1(entry)));
    contents->setModel(contentsModel);
    contents->header()->hide();
    // Selects "Recovering files", the topic whose text the browser shows.
    contents->setCurrentIndex(contentsModel->index(1, 0));
    links->addTab(contents, QStringLiteral("By Content"));
    links->addTab(new QWidget, QStringLiteral("By Index"));
    helpLayout->addWidget(links);
    auto* browser = new QTextBrowser;
    browser->setHtml(QStringLiteral("<h2>Recovering files</h2><p>Select a partition in the drive tree, then press Scan.</p>"));
    helpLayout->addWidget(browser);
    layout->addWidget(help);
    window->resize(620, 640);
    return window;
}

// Shows the widget, lets it settle, stretches the last step tabs, waits again and then saves the
// picture. The widget must be a top-level window, since step tabs are matched by their window().
// It stays visible afterwards and still belongs to the caller.
bool grabWidget(QWidget* widget, const QString& path)
{
    widget->show();
    // Let web views and layouts settle before the picture is taken.
    QEventLoop loop;
    // A fixed delay: the loop keeps handling paint, layout and network events until the timer ends
    // it. Content that takes longer than 1.5 seconds is pictured as far as it has got.
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    // The step tabs stretch their last tab to the right edge, as the program does.
    for (SampleSteps* steps : SampleSteps::all) {
        // Windows pictured earlier stay alive until main() returns, so the list can hold step tabs
        // from several windows; only those in this one are stretched.
        if (steps->window() == widget)
            steps->stretchLastTab();
    }
    // The changed tab width takes effect through further events, so these have to run before the
    // tabs are measured and the picture is grabbed.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    // Tab widths are where fonts and the sheets meet: print them beside the picture.
    for (const QTabBar* bar : widget->findChildren<QTabBar*>()) {
        QStringList widths;
        for (int i = 0; i < bar->count(); ++i)
            widths << QString::number(bar->tabRect(i).width()) + QLatin1Char('x') + QString::number(bar->tabRect(i).height());
        // Prints the bar's width, its parent's width and then each tab as width x height. A bar
        // found below the widget has a parent widget, so parentWidget() needs no null test.
        std::printf("  tab bar %s (%d in %d): %s\n", qPrintable(bar->objectName()), bar->width(), bar->parentWidget()->width(),
                    qPrintable(widths.join(QLatin1Char(' '))));
    }
    return save(widget->grab().toImage(), path);
}

// Takes each page at the sizes listed, with a fresh view for each picture so that nothing carries
// over from the one before. A page that fails to load makes the result false but does not stop the
// others.
bool writeWebPages(const QString& outDir)
{
    const struct {
        const char* page;
        QSize size;
    } pages[] = {{"social", QSize(190, 66)}, {"maker", QSize(572, 300)}, {"maker", QSize(700, 420)},
                 {"presentation", QSize(572, 300)}, {"presentation", QSize(700, 420)}};
    bool ok = true;
    for (const auto& page : pages) {
        QWebView view;
        view.setStyleSheet(readResource(QStringLiteral(":/qss/recoverywidget.qss")));
        view.resize(page.size);
        bool loaded = false;
        QEventLoop loop;
        // Connected before load() so that the signal cannot be missed. loaded turns true only on a
        // successful finish; a failed load and a timeout both leave it false.
        QObject::connect(&view, &QWebView::loadFinished, [&](bool result) {
            loaded = result;
            loop.quit();
        });
        view.load(QUrl(QStringLiteral("qrc:/web/%1.html").arg(QString::fromLatin1(page.page))));
        // Ends the wait after five seconds if the page has not finished. When it finishes sooner,
        // the pending timer can only reach this loop, not the one in grabWidget(), and it is
        // dropped when the loop is destroyed.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!loaded) {
            std::printf("FAILED to load %s\n", page.page);
            ok = false;
        }
        // The picture is taken even after a failed load, so there is something to look at. The
        // size in the name, as in web-maker-572x300.png, keeps two pictures of the same page from
        // overwriting each other.
        ok = grabWidget(&view, QStringLiteral("%1/web-%2-%3x%4.png")
                                   .arg(outDir, QString::fromLatin1(page.page))
                                   .arg(page.size.width())
                                   .arg(page.size.height())) && ok;
    }
    return ok;
}

} // namespace

// Returns 0 if everything was written, 1 if any picture or page failed, and 2 if the output
// directory is missing from the command line. QApplication comes first because widgets and pixmaps
// need it, and because it removes Qt's own options from argc and argv, so that argv[1] is the
// directory.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: halvorine_contactsheet OUTDIR\n");
        return 2;
    }
    // Qt falls back to the substitute when the named family is not installed. Both substitutions
    // are set before any widget exists, because text widths decide the layouts and tab sizes in
    // the pictures.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), QStringLiteral("Liberation Sans"));
    app.setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8)); // as the program starts
    // Keep this ahead of everything that reads a ":/" or "qrc:" path, starting with the icon
    // sheets below.
    initAppResources();
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent directories too and accepts one that already exists. If it fails, the
    // problem shows up as FAILED lines from save().
    QDir().mkpath(outDir);
    bool ok = writeIconSheets(outDir);

    auto* options = new QWidget;
    auto* steps = recoverySteps();
    // Only the first page is filled, as it is the current one and so the only one visible in the
    // picture.
    fillOptionsPage(steps->widget(0));
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->addWidget(steps);
    // The scoped pointers delete the windows when main() returns. They are declared after app and
    // so are destroyed before it, as widgets must be.
    QScopedPointer<QWidget> window(mainWindowSample(options));
    ok = grabWidget(window.data(), outDir + QStringLiteral("/style-window.png")) && ok;
    // The title bar and the tabs at twice the size, pixel for pixel.
    const QImage top = window->grab(QRect(0, 0, 860, 180)).toImage();
    // Fast transformation repeats pixels without blending, so each becomes a 2x2 block and the
    // 860x180 strip comes out as 1720x360. The strip is grabbed after grabWidget(), when the
    // window is laid out and its last step tab already stretched.
    ok = save(top.scaled(top.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation),
              outDir + QStringLiteral("/style-window-top-2x.png")) && ok;
    QScopedPointer<QWidget> pages(pagesSample());
    ok = grabWidget(pages.data(), outDir + QStringLiteral("/style-pages.png")) && ok;
    QScopedPointer<QWidget> pictures(picturesSample());
    ok = grabWidget(pictures.data(), outDir + QStringLiteral("/pictures.png")) && ok;
    ok = writeWebPages(outDir) && ok;
    return ok ? 0 : 1;
}
