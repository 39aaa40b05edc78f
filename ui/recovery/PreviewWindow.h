#pragma once
// The preview of one file before it is recovered: the temporary file the engine wrote, shown
// as a picture, as text (HTML or plain) or as a hex dump, and deleted once read. It never
// loads what recovered HTML refers to and opens no links.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"

#include <QDialog>

#include <memory>

class HardwareInterface;

namespace Ui {
class PreviewWindow;
}

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Each returns 0 when the file was shown, all ones otherwise; a failed preview, a missing
    // file or one that is no picture leaves "NO PREVIEW AVAILABLE" in view.
    quint32 m_showFile_u32(const QString& path, quint8 kind);
    quint32 m_showImage_u32(const QString& path);
    quint32 m_showText_u32(const QString& path);
    quint32 m_showHex_u32(const QString& path);

    // The hex dump of `bytes`: 16 bytes a line with offset and text column, an empty line
    // after every 512 bytes.
    static QString m_hexDump_QS(const QByteArray& bytes);

    // Asks the engine for a preview of `elem` of the source drive or partition, on a copy of
    // the element without tree links: all ones, and no request, for no element or a folder.
    // The engine answers with HardwareInterface::m_preview from the event loop.
    static quint32 m_requestPreview_u32(HardwareInterface* hw, const DRIVE_INFO* source, const STRUCTURE_ELEMENT* elem);

public slots:
    void m_disableSelection();

private:
    void showNoPreview();
    // Shows the text page and reads the whole file; false, with "NO PREVIEW AVAILABLE", when
    // there is no file or it cannot be opened.
    bool readForTextPage(const QString& path, QByteArray* bytes);

    std::unique_ptr<Ui::PreviewWindow> m_ui;
};
