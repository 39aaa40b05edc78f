#pragma once
// The Disk Image tab: copies the drive, partition, region or image file selected in the drive
// tree into an image file, in three steps (Destination, Progress, Summary). It chooses and
// checks the destination and follows the copy; the copy itself is ImageThread's.

#include "ui/copy/CopyTabWidget.h"

#include <QModelIndex>
#include <QString>

#include <memory>

class QFileSystemModel;
class Ui_ImageWidgetClass;

class ImageWidget : public CopyTabWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;

    void m_clearInfo_v() override;

private slots:
    void m_createImage();
    void m_dirElemChanged(const QModelIndex& index);
    void m_changeFilter(int index);

private:
    // Held through a pointer so that the form's generated header stays private to the tab.
    std::unique_ptr<Ui_ImageWidgetClass> m_ui;
    QString m_destinationPath_QS;
    QFileSystemModel* m_dirModel = nullptr;

    QString m_getDestinationPath_QS();
    quint32 m_checkDestination_u32();
    bool m_confirmOverwrite_b();

    QString m_title_QS() const override;
    ResultTexts m_resultTexts() const override;
    copytab::NoteTexts m_noteTexts() const override;
    QString m_destinationText_QS() const override;
    QString m_closeQuestion_QS() const override;
    QString m_stoppedText_QS() const override;
    void m_start_v() override;
    void m_showDestinationSummary_v(const ImageThread& thread) override;
    void m_destinationPageShown_v() override;
};
