#include "ui/recovery/PreviewWindow.h"

#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "ui_PreviewWindow.h"

#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QStyle>
#include <QTextCodec>
#include <QTextDocument>

namespace {

enum { TEXT_PAGE = 0, IMAGE_PAGE = 1 };

// The text page's document. Recovered HTML may name any file or device ("file:///dev/zero"
// reads without end) or a remote address: nothing it names is loaded.
class NoResourceDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent) : QDialog(parent), m_ui(new Ui::PreviewWindow)
{
    m_ui->setupUi(this);
    QTextBrowser* browser = m_ui->PreviewTextBrowser;
    browser->setDocument(new NoResourceDocument(browser));
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(browser, &QTextBrowser::selectionChanged, this, &PreviewWindow::m_disableSelection);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::m_disableSelection()
{
    QTextCursor cursor = m_ui->PreviewTextBrowser->textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.setPosition(cursor.position());
    m_ui->PreviewTextBrowser->setTextCursor(cursor);
}

void PreviewWindow::showNoPreview()
{
    m_ui->MainStackedWidget->setCurrentIndex(IMAGE_PAGE);
}

quint32 PreviewWindow::m_showFile_u32(const QString& path, quint8 kind)
{
    switch (kind) {
    case HardDriveClass::PREVIEW_IMAGE:
        return m_showImage_u32(path);
    case HardDriveClass::PREVIEW_TEXT:
        return m_showText_u32(path);
    case HardDriveClass::PREVIEW_BINARY:
        return m_showHex_u32(path);
    default:
        // A failed preview (no file was written) would otherwise open on an empty text page,
        // which reads as an empty file.
        showNoPreview();
        return quint32(-1);
    }
}

quint32 PreviewWindow::m_showImage_u32(const QString& path)
{
    showNoPreview();
    if (path.isEmpty() || !QFile::exists(path))
        return quint32(-1);
    QImage image;
    {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        image = reader.read();
    }
    QFile::remove(path);
    if (image.isNull())
        return quint32(-1);
    m_ui->PreviewImageLabel->clear();
    m_ui->PreviewImageLabel->setPixmap(QPixmap::fromImage(image));
    return 0;
}

bool PreviewWindow::readForTextPage(const QString& path, QByteArray* bytes)
{
    m_ui->MainStackedWidget->setCurrentIndex(TEXT_PAGE);
    QFile file(path);
    if (path.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        // A file that exists but cannot be read stays where it is.
        showNoPreview();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

quint32 PreviewWindow::m_showText_u32(const QString& path)
{
    QByteArray bytes;
    if (!readForTextPage(path, &bytes))
        return quint32(-1);
    QTextCodec* codec = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("ISO-8859-1"));
    const QString decoded = codec->toUnicode(bytes);
    if (Qt::mightBeRichText(decoded)) {
        m_ui->PreviewTextBrowser->setHtml(decoded);
    } else {
        const int nul = bytes.indexOf('\0');
        m_ui->PreviewTextBrowser->setPlainText(QString::fromLocal8Bit(nul < 0 ? bytes : bytes.left(nul)));
    }
    QFile::remove(path);
    return 0;
}

QString PreviewWindow::m_hexDump_QS(const QByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    const int size = bytes.size();
    const int lines = (size + 15) / 16;
    QString out;
    out.reserve(lines * 81 + size / 512 + 1);
    const auto isAlnum = [](uchar c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    for (int line = 0; line < lines; ++line) {
        const int offset = line * 16;
        const auto* block = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
        // A last line shorter than 16 bytes shows only the file's bytes: blanks keep the
        // text column in its place, and nothing stands for bytes the file does not have.
        const int count = qMin(16, size - offset);
        for (int shift = 28; shift >= 0; shift -= 4)
            out += QLatin1Char(digits[(quint32(offset) >> shift) & 0xF]);
        out += QLatin1String(":  ");
        for (int i = 0; i < 16; ++i) {
            out += QLatin1Char(i < count ? digits[block[i] >> 4] : ' ');
            out += QLatin1Char(i < count ? digits[block[i] & 0xF] : ' ');
            if (i == 7)
                out += QLatin1String("  ");
            else if (i != 15)
                out += QLatin1Char(' ');
        }
        out += QLatin1String("  |  ");
        for (int i = 0; i < count; ++i)
            out += QLatin1Char(isAlnum(block[i]) ? char(block[i]) : '.');
        out += QLatin1Char('\n');
        // An empty line after every 512 bytes, not after a short last line.
        if (count == 16 && (line + 1) % 32 == 0)
            out += QLatin1Char('\n');
    }
    return out;
}

quint32 PreviewWindow::m_showHex_u32(const QString& path)
{
    QByteArray bytes;
    if (!readForTextPage(path, &bytes))
        return quint32(-1);
    QTextBrowser* browser = m_ui->PreviewTextBrowser;
    browser->setLineWrapMode(QTextEdit::NoWrap);
    browser->setPlainText(m_hexDump_QS(bytes));
    // Lines of 80 characters in the system's fixed font can be wider than the window was
    // made for: widen it rather than cut off the text column.
    const QMargins outer = m_ui->verticalLayout->contentsMargins();
    const QMargins inner = m_ui->verticalLayout_2->contentsMargins();
    const int needed = browser->fontMetrics().horizontalAdvance(QString(80, QLatin1Char('0')))
                       + 2 * int(browser->document()->documentMargin()) + 2 * browser->frameWidth()
                       + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, browser) + outer.left()
                       + outer.right() + inner.left() + inner.right() + 4;
    if (needed > width())
        resize(needed, height());
    QFile::remove(path);
    return 0;
}

quint32 PreviewWindow::m_requestPreview_u32(HardwareInterface* hw, const DRIVE_INFO* source,
                                            const STRUCTURE_ELEMENT* elem)
{
    if (!hw || !source || !elem || elem->isDir_u8)
        return quint32(-1);
    // The engine works on a private copy: no links into the tree it could follow or change.
    STRUCTURE_ELEMENT copy = *elem;
    copy.isDir_u8 = 0;
    copy.prev_pSE = copy.next_pSE = copy.firstChild_pSE = copy.parent_pSE = nullptr;
    return hw->m_savePreviewFile_u32(source->driveIndex_u8, source->partIndex_u8, copy);
}
